// What the frame's memory step gives back: freed buffers after a quiet period, the view state of closed tabs at
// once and of the inactive tabs after a quiet period, each read through the holder's own count.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "base/huge_pages.h"
#include "canvas/canvas_view.h"
#include "gpu/done.h"
#include "raster/freed_memory.h"
#include "raster/raster.h"
#include "raster/tile.h"

namespace {

// Frees a raster of whole tiles and a large working plane, whose buffers are kept for reuse.
void free_some_tiles() {
  huge_pages::release(huge_pages::allocate(huge_pages::THRESHOLD), huge_pages::THRESHOLD);
  ASSERT_GT(huge_pages::kept_bytes(), 0u);
  RasterRgba16 r = from_fn<Rgba16>(1024, 1024, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x), uint16_t(y), 3, 65535};
  });
  ASSERT_GT(tile_detail::live_tile_bytes(), 0u);
}

TEST(MemoryRelease, QuietPeriodGivesBackFreedBuffers) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->pressure_meter = [] { return uint8_t{0}; };
  // Busy, then a closed document's buffers are held for reuse.
  w.frame.any_event = true;
  w.now = 100.0;
  app->trim_memory(w);
  w.frame = {};
  free_some_tiles();
  ASSERT_GT(freed_memory::held_for_reuse(), 0u);
  // Not while the quiet is short: the next edit takes them again.
  w.now = 102.0;
  app->trim_memory(w);
  EXPECT_GT(freed_memory::held_for_reuse(), 0u);
  // After 3 s of quiet, without any memory pressure, they go back to the system; once per quiet period.
  w.now = 103.5;
  app->trim_memory(w);
  EXPECT_EQ(app->trim_stage, 1);
  EXPECT_EQ(freed_memory::held_for_reuse(), 0u);
  free_some_tiles();
  w.now = 200.0;
  app->trim_memory(w);
  EXPECT_GT(freed_memory::held_for_reuse(), 0u);
  freed_memory::give_back();
}

TEST(MemoryRelease, PressureGivesBackFreedBuffers) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->pressure_meter = [] { return uint8_t{1}; };
  w.frame.any_event = true;  // busy: only the pressure trim can give them back
  free_some_tiles();
  ASSERT_GT(freed_memory::held_for_reuse(), 0u);
  w.now = 50.0;
  app->trim_memory(w);
  EXPECT_EQ(freed_memory::held_for_reuse(), 0u);
  EXPECT_EQ(huge_pages::kept_bytes(), 0u);
}

TEST(MemoryRelease, ViewStateOfClosedAndInactiveTabs) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->pressure_meter = [] { return uint8_t{0}; };
  const uint64_t a = app->add_document(small_session("a"));
  const uint64_t b = app->add_document(small_session("b"));
  const uint64_t c = app->add_document(small_session("c"));
  app->canvas_state = std::make_shared<CanvasState>();
  for (uint64_t id : {a, b, c}) {
    CanvasTab& t = app->canvas_state->tab(id);
    t.streamed_region = DocRect{0, 0, 4, 4};
    t.compare.split = 0.25f;
  }
  ASSERT_TRUE(app->active_tab);
  const uint64_t active = app->active_tab->id();
  // Closing a tab forgets its view state in the next frame, busy or not.
  size_t closing = 0;
  uint64_t closed = 0;
  for (size_t i = 0; i < app->tabs.size(); ++i) {
    const OpenDocument* d = i == app->active_tab_index && app->active_tab ? &*app->active_tab : &*app->tabs[i];
    if (d->id() != active) {
      closing = i;
      closed = d->id();
      break;
    }
  }
  ASSERT_NE(closed, 0u);
  // The development caches on the GPU are emptied with it, once.
  int emptied = 0;
  gpu::register_cached_gpu_images(gpu::CachedGpuImages::HazeFrames, [&] { ++emptied; });
  w.frame.any_event = true;
  w.now = 9.0;
  app->trim_memory(w);
  EXPECT_EQ(emptied, 0);
  app->close_tab(closing, true);
  w.now = 10.0;
  app->trim_memory(w);
  EXPECT_EQ(app->canvas_state->tabs.count(closed), 0u);
  EXPECT_EQ(app->canvas_state->tabs.size(), 2u);
  EXPECT_EQ(emptied, 1);
  w.now = 10.5;
  app->trim_memory(w);
  EXPECT_EQ(emptied, 1);
  gpu::register_cached_gpu_images(gpu::CachedGpuImages::HazeFrames, nullptr);
  // After 3 s of quiet the remaining inactive tab loses its view images and composites again when shown; the
  // active view and every tab's comparison settings stay.
  w.frame = {};
  app->active_tab->view_dirty[0] = false;
  w.now = 13.5;
  app->trim_memory(w);
  ASSERT_EQ(app->trim_stage, 1);
  for (const auto& [id, t] : app->canvas_state->tabs) {
    SCOPED_TRACE(id);
    EXPECT_EQ(t->streamed_region.has_value(), id == active);
    EXPECT_EQ(t->compare.split, 0.25f);
  }
  EXPECT_FALSE(app->active_tab->view_dirty[0]);
  app->for_each_document([&](OpenDocument& d) {
    if (d.id() != active) EXPECT_TRUE(d.view_dirty[0]);
  });
}

}  // namespace
