// The black-and-white panel and its maps drawn by each interface renderer in a window of the test run's X server
// over a real App and the real development jobs: the type previews with the mixer curve's points, the zone
// strip, the zone map and the colour families over a photo of coloured patches, a zone dragged on the photo
// with the pointer as one undo step, and the pointer's shape on the photo and over the strip. The screenshots are
// kept beside the binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "develop_gpu/develop_fixtures.h"
#include "document/develop_jobs.h"
#include "canvas/canvas_view.h"
#include "features/develop/shared/raw_view_state.h"
#include "kit/view_mapping.h"
#include "features/develop/bw/bw_panel.h"
#include "features/develop/bw/bw_photo.h"
#include "features/update/update_feature.h"
#include "support/raw_job_fakes.h"
#include "../app_test_support.h"

#include "app_window.h"
#include "canvas_test_photo.h"

#include <X11/extensions/Xfixes.h>
#include "host/services/commands/commands_service.h"

namespace {

// Six coloured patches over a grey ramp.
Rgb patch(uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  static const Rgb colours[6] = {{0.45f, 0.05f, 0.04f}, {0.40f, 0.30f, 0.03f}, {0.06f, 0.30f, 0.05f},
                                 {0.04f, 0.25f, 0.30f}, {0.05f, 0.08f, 0.45f}, {0.30f, 0.05f, 0.30f}};
  if (y >= h * 3 / 4) {
    const float g = 0.005f + 0.6f * static_cast<float>(x) / static_cast<float>(w);
    return {g, g, g};
  }
  return colours[std::min<uint64_t>(x * 3 / w + 3 * (y * 8 / (3 * h)), 5)];
}

// What the X server's pointer shows: its picture's size, hot spot and pixels.
struct PointerPicture {
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  std::vector<unsigned long> pixels;
  bool operator==(const PointerPicture&) const = default;
};
std::optional<PointerPicture> pointer_picture(::Display* d) {
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return std::nullopt;
  PointerPicture p{c->width, c->height, c->xhot, c->yhot,
                   std::vector<unsigned long>(c->pixels, c->pixels + c->width * c->height)};
  XFree(c);
  return p;
}

class BwPanelWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(BwPanelWindow, PanelZoneMapAndFamilies) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "black and white test", .height = 900, .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open([](App& app) {
    feature::Context(app).state<UpdateFeature>().worker = [](UpdateChannel::Sender) { return false; };
  }));
  App* app = h.app.get();
  std::vector<std::pair<std::string, std::function<void()>>> held;
  app->background.spawner = [&](const std::string& name, std::function<void()> body) {
    held.emplace_back(name, std::move(body));
    return true;
  };
  const uint64_t W = 600, H = 400;
  Document doc = generated_photo(W, H);
  doc.layers[0].raw = RawLayer{};
  RawLayer& made = *doc.layers[0].raw;
  made.source = held_source();
  made.width = W;
  made.height = H;
  made.develop.bw = Bw::for_kind(BwKind::Classic);
  made.develop.bw->points = {{80, 30}, {230, -20}};
  app->documents.add_document(Session(std::move(doc), "patches"));
  RawLayer& raw = *app->documents.active_tab->session.document.layers[0].raw;
  devtest::Photo photo = devtest::photo(W, H, [&](uint64_t x, uint64_t y) { return patch(x, y, W, H); });
  app->development.jobs->adopt_decode(raw, std::shared_ptr<const DecodedRaw>(std::move(photo.raw)));

  // Runs the jobs started meanwhile (developments, previews, the model) until none is left.
  auto settle = [&] {
    for (int round = 0; round < 12; ++round) {
      h.frames(4);
      if (held.empty()) continue;
      auto jobs = std::move(held);
      held.clear();
      for (auto& [name, body] : jobs) body();
    }
    h.frames(6);
  };
  // Wheel notches down there.
  auto wheel = [&](ImVec2 at, int notches) {
    h.move(at);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(h.display(), 5, True, CurrentTime);
      XTestFakeButtonEvent(h.display(), 5, False, CurrentTime);
      XSync(h.display(), False);
      h.frames(2);
    }
    h.frames(4);
  };
  feature::RawViewState& view = feature::Context(*app).state<feature::RawViewState>();
  view.bw_types_view = true;
  settle();
  // The panel sits low in the side column: the wheel brings the type row to the top.
  wheel(ImVec2(1200, 500), 6);
  settle();
  ASSERT_TRUE(h.text_at("Classic")) << "the previews' names";
  const auto& previews = feature::Context(*app).state<bwui::BwPreviewTextures>();
  EXPECT_EQ(previews.textures.size(), 11u) << "eleven thumbnails";
  EXPECT_EQ(previews.builds, 1u) << "made once for the key";
  h.shot("bw-panel-previews");
  wheel(ImVec2(1200, 500), 8);
  h.shot("bw-panel-curve");
  wheel(ImVec2(1200, 500), 12);
  EXPECT_TRUE(h.text_at("V")) << "the zone strip";
  h.shot("bw-panel-zones");

  // The zone map over the photo, with the zone under the pointer lit.
  app->commands.execute(h.tw(), Command::RawBwZoneMap);
  h.move(ImVec2(300, 300));
  settle();
  const std::optional<x11shot::Shot> map = h.shot("bw-panel-zone-map");
  ASSERT_TRUE(map);
  EXPECT_TRUE(view.bw_zone_map);
  int grays = 0, lit = 0;
  for (int y = 150; y < 500; y += 7)
    for (int x = 100; x < 700; x += 7) {
      const x11shot::Rgb c = map->color(x, y);
      grays += c.r == c.g && c.g == c.b;
      lit += c.r == 240 && c.g == 166 && c.b == 58;
    }
  EXPECT_GT(grays, 1000) << "the photo shown in zone grays";
  EXPECT_GT(lit, 10) << "the hovered zone in the accent";

  // The colour families instead: the patches tinted, the zone map off.
  app->commands.execute(h.tw(), Command::RawBwFamilies);
  settle();
  EXPECT_FALSE(view.bw_zone_map);
  const std::optional<x11shot::Shot> fam = h.shot("bw-panel-families");
  ASSERT_TRUE(fam);
  int tinted = 0;
  for (int y = 150; y < 500; y += 7)
    for (int x = 100; x < 700; x += 7) {
      const x11shot::Rgb c = fam->color(x, y);
      tinted += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 40;
    }
  EXPECT_GT(tinted, 200) << "coloured places tinted";
  app->commands.execute(h.tw(), Command::RawBwFamilies);

  // A zone dragged up on the photo: one step.
  app->commands.execute(h.tw(), Command::RawBwZonesPhoto);
  const size_t steps = app->documents.active_tab->session.history.undo.size();
  const Bw before = *raw.develop.bw;
  h.move(ImVec2(300, 400));
  h.button(true);
  for (int dy = 10; dy <= 80; dy += 10) h.move(ImVec2(300, 400.0f - static_cast<float>(dy)));
  h.button(false, 4);
  const RawLayer& after = *app->documents.active_tab->session.document.layers[0].raw;
  EXPECT_NE(after.develop.bw->zones, before.zones) << "the zone under the pointer moved";
  EXPECT_EQ(app->documents.active_tab->session.history.undo.size(), steps + 1);
  settle();
  h.shot("bw-panel-zone-dragged");

  // The pointer's shape: screenshots carry no pointer, so the shape the frame chose is read from the canvas
  // (or the toolkit, over the panel) and the X server's own pointer is compared between places.
  auto at_doc = [&](float x, float y) {
    const feature::Context cx(*app);
    const std::array<float, 4> r = cx.view().canvas_rect();
    const Vec2f o = image_origin(RectF{r[0], r[1], r[2], r[3]}, cx.view().pan(), cx.view().zoom(), W, H, 1.0f);
    return ImVec2(o.x + x * cx.view().zoom(), o.y + y * cx.view().zoom());
  };
  auto canvas_cursor = [&] { return app->view.canvas_state()->cursor; };
  h.move(at_doc(300, 380));
  EXPECT_EQ(canvas_cursor(), CanvasCursor::ResizeNS) << "zones on the photo";
  const std::optional<PointerPicture> up_down = pointer_picture(h.display());
  ASSERT_TRUE(up_down);
  app->commands.execute(h.tw(), Command::RawBwPhoto);
  settle();
  h.move(at_doc(500, 370));
  EXPECT_EQ(canvas_cursor(), CanvasCursor::NotAllowed) << "the mixer over a gray";
  EXPECT_NE(pointer_picture(h.display()), up_down);
  h.move(at_doc(100, 50));
  EXPECT_EQ(canvas_cursor(), CanvasCursor::ResizeNS) << "the mixer over the red patch";
  EXPECT_EQ(pointer_picture(h.display()), up_down);
  // Over the zone strip in the panel.
  const std::optional<ImVec2> zone = h.text_at("V");
  ASSERT_TRUE(zone);
  h.move(*zone);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeNS);
  EXPECT_EQ(pointer_picture(h.display()), up_down);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, BwPanelWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
