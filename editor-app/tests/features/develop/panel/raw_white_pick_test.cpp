// The white-balance eyedropper on a real synthetic raw photo: a click on the grey wedge of the DNG writer's scene
// (lit by D65) balances the development for that light within a stated error, as one undo step; a click
// outside the photo tells so and leaves the eyedropper armed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_test_support.h"
#include "develop/camcolor.h"
#include "develop/develop_defaults.h"
#include "document/develop_jobs.h"
#include "host/raw_picks.h"
#include "host/services/develop/develop_service.h"
#include "kit/i18n.h"
#include "features/develop/panel/white_balance.h"
#include "synthetic_dng.h"

namespace fs = std::filesystem;

namespace {

struct WhitePick : TestHost {
  std::vector<std::pair<std::string, std::function<void()>>> started;
  static constexpr uint64_t W = 600, H = 400;

  WhitePick() {
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      started.emplace_back(name, std::move(body));
      return true;
    };
  }
  bool open(const fs::path& dng) {
    std::ifstream in(dng, std::ios::binary);
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
    if (bytes->empty()) return false;
    auto source = std::make_shared<RawSource>();
    source->bytes = std::move(bytes);
    source->present = true;
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(W, H, Rgba16{30000, 30000, 30000, 65535}), "RAW");
    RawLayer raw;
    raw.source = std::move(source);
    raw.width = W;
    raw.height = H;
    raw.develop = develop_default();
    raw.develop.temperature = 3000;  // far from the scene's light
    d.layers[0].raw = std::move(raw);
    app->documents.add_document_tab(std::move(d), "scene", std::nullopt);
    return true;
  }
  RawLayer& raw() { return *app->documents.active_tab->session.document.layers[0].raw; }
  void run_jobs() {
    auto jobs = std::exchange(started, {});
    for (auto& [name, body] : jobs) body();
  }
  // Reads the photo as the development jobs do.
  void decode() {
    feature::Context(*app, w).develop().request_develop(raw());
    run_jobs();
    app->development.poll_decode(w);
  }
  // Arms the eyedropper and clicks at the point; runs the job it starts and settles the answer.
  void pick(float x, float y) {
    feature::Context cx(*app, w);
    if (!cx.state<feature::RawPicks>().wb_pick) app->commands.execute(w, Command::RawWbPick);
    rawui::wb_pick_on_canvas(cx, x, y);
    run_jobs();
    app->development.poll_white_balance(w);
  }
  bool toast(std::string_view key) const {
    const std::string text(i18n::tr(app->lang(), key));
    for (const Toast& t : app->main_window.toasts)
      if (t.text == text) return true;
    return false;
  }
};

}  // namespace

TEST(RawWhitePick, AGreyCardGivesTheSceneLight) {
  WhitePick f;
  const fs::path dng = f.env.dir().path() / "scene.dng";
  std::string printed;
  ASSERT_EQ(synthetic_dng::write("600 400", dng, &printed), 0) << printed;
  ASSERT_TRUE(f.open(dng));
  f.decode();
  ASSERT_TRUE(f.app->development.jobs->find_decoded(f.raw())) << "the DNG was not decoded";

  // The lower row of the grey wedge: the 15th of 17 steps, 0.84 of a white reflector, neutral under D65.
  f.pick(0.822f * 600, 0.978f * 400);
  const TemperatureTint d65 = temperature_tint_from_xy(0.3127f, 0.3290f);
  EXPECT_NEAR(f.raw().develop.temperature, d65.temperature, 250.0f) << "within 250 K of the scene's light";
  EXPECT_NEAR(f.raw().develop.tint, std::clamp(d65.tint - f.raw().shot.shot_tint, -150.0f, 150.0f), 8.0f);
  ASSERT_FALSE(f.app->documents.active_tab->session.history.undo.empty());
  EXPECT_EQ(f.app->documents.active_tab->session.history.undo.back().label, "White balance from eyedropper");

  // Outside the photo: the message, and the eyedropper stays armed for the next click.
  const float before = f.raw().develop.temperature;
  f.pick(-20.0f, 10.0f);
  feature::Context cx(*f.app, f.w);
  EXPECT_TRUE(f.toast("raw.wb.pick.outside"));
  EXPECT_TRUE(cx.state<feature::RawPicks>().wb_pick) << "armed again after a failed pick";
  EXPECT_EQ(f.raw().develop.temperature, before);
}
