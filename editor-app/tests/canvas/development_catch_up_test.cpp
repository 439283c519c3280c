// The view step while a raw layer's development catches up: the reduced copy's development lands before the
// full-size one, and the canvas must never go back to a full-resolution view of the older development once the
// newer one shows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "canvas/canvas_view.h"
#include "canvas/development_lag.h"
#include "develop/rawlayer.h"
#include "gpu/context.h"
#include "headless_ui.h"
#include "quiet_window.h"

namespace {

Document photo(uint64_t w, uint64_t h, uint16_t grey) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, Rgba16{grey, grey, grey, 65535}), "photo");
  d.layers[0].raw = RawLayer{};
  return d;
}

// Marks a layer's pixels as developed for its settings, as a landed development does, with new pixels.
void land(Layer& l, const Document& d, Rgba16 px) {
  const RasterRgba16& old = *l.pixels();
  l.kind = RasterRgba16::filled_rgba16(old.width, old.height, px);
  l.raw->developed_key = develop_key(*l.raw, d.mode, d.space, old.width, old.height);
}

TEST(DevelopmentLag, FullResolutionIsBehindOnlyWhileItsTwinShowsNewerSettings) {
  Document full = photo(64, 48, 1000), reduced = photo(32, 24, 1000);
  reduced.layers[0].id = full.layers[0].id;
  struct Case {
    const char* what;
    bool full_current, reduced_current, same_id, expected;
  };
  const std::vector<Case> cases = {
      {"both developed", true, true, true, false},
      {"settings changed, nothing landed", false, false, true, false},
      {"preview landed first", false, true, true, true},
      {"full size ahead of the preview", true, false, true, false},
      {"the twin is another layer", false, true, false, false},
  };
  for (const Case& c : cases) {
    Document f = full, r = reduced;
    if (!c.same_id) r.layers[0].id = f.layers[0].id + 1;
    if (c.full_current) land(f.layers[0], f, Rgba16{1, 2, 3, 65535});
    if (c.reduced_current) land(r.layers[0], r, Rgba16{1, 2, 3, 65535});
    EXPECT_EQ(full_resolution_behind(f, r), c.expected) << c.what;
  }
  // A layer without a raw photo is never behind.
  Document f = full, r = reduced;
  f.layers[0].raw.reset();
  land(r.layers[0], r, Rgba16{1, 2, 3, 65535});
  EXPECT_FALSE(full_resolution_behind(f, r));
}

class ViewWindow final : public QuietWindow {
 public:
  ViewWindow() : QuietWindow(nullptr, "none") { t = 0.0; }
};

// Which composite the canvas draws: the reduced view while there is one, else the full resolution.
enum class Shown { None, Reduced, Full };
Shown shown(const CanvasTab& t) {
  if (t.reduced_view) return Shown::Reduced;
  return t.canvas_composite ? Shown::Full : Shown::None;
}

TEST(DevelopmentCatchUp, OnceTheNewerPreviewShowsTheOlderFullResolutionNeverReturns) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  AppEnv env;
  ViewWindow window;
  auto app = env.make(window, {.library = false});
  ready_headless_frames({1248, 848});
  Document full = photo(600, 400, 30000), small = photo(300, 200, 30000);
  small.layers[0].id = full.layers[0].id;
  app->documents.add_document(Session(std::move(full), "photo", std::make_pair(std::move(small), 0.5f)));
  OpenDocument& od = *app->documents.active_tab;
  Session& s = od.session;
  land(s.document.layers[0], s.document, Rgba16{30000, 30000, 30000, 65535});
  land(s.reduced.document.layers[0], s.reduced.document, Rgba16{30000, 30000, 30000, 65535});
  app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = app->view.canvas_state()->tab(od.id());
  auto settle = [&](const char* what) {
    for (int i = 0; i < 40 && (t.finishing || t.reduced_finishing || od.view_dirty[0]); ++i) app->view.view_step(window);
    ASSERT_FALSE(t.finishing) << what;
  };
  od.view_dirty[0] = true;
  for (int i = 0; i < 4; ++i) app->view.view_step(window);
  settle("the first view");
  ASSERT_EQ(shown(t), Shown::Full) << "the developed photo shows at full resolution";

  // The settings change (black and white to colour): both copies are now of older settings.
  for (Layer* l : {&s.document.layers[0], &s.reduced.document.layers[0]}) l->raw->develop.exposure = 1.0f;
  // The preview lands in the reduced copy alone.
  land(s.reduced.document.layers[0], s.reduced.document, Rgba16{50000, 20000, 10000, 65535});
  od.view_dirty[0] = true;
  const uint64_t reduced_before = t.reduced_generation;
  std::vector<Shown> frames;
  for (int i = 0; i < 12; ++i) {
    app->view.view_step(window);
    frames.push_back(shown(t));
  }
  EXPECT_GT(t.reduced_generation, reduced_before) << "the preview's pixels were composited";
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(frames[i], Shown::Reduced) << "frame " << i << ": the full resolution still holds the older development";
  EXPECT_FALSE(t.canvas_composite) << "no full-resolution view of the older development is kept to come back";

  // The full-size development lands: the full resolution takes over again.
  land(s.document.layers[0], s.document, Rgba16{50000, 20000, 10000, 65535});
  od.view_dirty[0] = true;
  for (int i = 0; i < 4; ++i) app->view.view_step(window);
  settle("the full-size development");
  EXPECT_EQ(shown(t), Shown::Full);
}

}  // namespace

namespace {

// Zoomed into a corner of a slow document, the streamed composite of the region around the view stays once the
// parts on screen are done (the rest come as the view moves): the view counts as in progress only until those
// are refined, so that what waits for a finished view (the library thumbnail of the open photo) is not held off
// for as long as the view stays zoomed in.
TEST(ViewInProgress, AStreamedViewWhosePartsOnScreenAreDoneIsNotInProgress) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  AppEnv env;
  ViewWindow window;
  auto app = env.make(window, {.library = false});
  ready_headless_frames({1248, 848});
  app->documents.add_document(small_session("photo", 3000, 2200));
  const uint64_t id = app->documents.active_tab->id();
  app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = app->view.canvas_state()->tab(id);
  t.slow_view = true;
  t.part_time_gpu = 0.025;
  t.view_valid = true;
  t.visible_rect = {0, 0, 1400, 1000};
  t.view_scale = 2.0f;
  app->view.view_step(window);
  ASSERT_TRUE(t.streamed.has_value());
  EXPECT_TRUE(app->view.in_progress(id)) << "the parts on screen are still to come";
  for (int i = 0; i < 400 && !visible_tiles_to_refine(t).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    t.parts_notice.reset();
    t.part_time_gpu = 0.025;
    t.part_time_cpu = 0.0;
    app->view.view_step(window);
  }
  ASSERT_TRUE(visible_tiles_to_refine(t).empty()) << "the view's parts were never refined";
  ASSERT_TRUE(t.streamed.has_value()) << "the region's composite ended: nothing left to tell";
  EXPECT_FALSE(app->view.in_progress(id));
}

}  // namespace
