// What the frame's memory step gives back: freed buffers after a quiet period, the view state of closed tabs at
// once and of the inactive tabs after a quiet period, each read through the holder's own count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app_test_support.h"
#include "base/huge_pages.h"
#include "canvas/canvas_view.h"
#include "develop/rawlayer.h"
#include "gpu/done.h"
#include "host/feature.h"
#include "host/library_seam.h"
#include "host/registry.h"
#include "raster/freed_memory.h"
#include "raster/raster.h"
#include "raster/tile.h"
#include "shell/window.h"

namespace {

// A raw photo of side x side shown developed with its settings, in a tab of its own (its reduced copy too).
void add_developed_raw(App& app, uint64_t side) {
  Document d = Document::new_with_layer(
      from_fn<Rgba16>(side, side, Rgba16{}, [](uint64_t x, uint64_t y) { return Rgba16{uint16_t(x), uint16_t(y), 7, 65535}; }),
      "IMG");
  d.layers[0].raw = RawLayer{};
  d.layers[0].raw->width = d.layers[0].raw->height = side;
  const Layer& l = d.layers[0];
  d.layers[0].raw->developed_key = develop_key(*l.raw, d.mode, d.space, side, side);
  app.documents.add_document_tab(std::move(d), "IMG", std::nullopt);
}

// Resident bytes of this process.
uint64_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

void run_frame_steps(App& app, FakeWindow& w) {
  feature::Context c(app, w);
  for (auto& step : app.registry.frame_steps(feature::FrameStage::Polls)) step(c);
}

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
  app->memory.pressure_meter = [] { return uint8_t{0}; };
  // Busy, then a closed document's buffers are held for reuse.
  w.frame.any_event = true;
  w.now = 100.0;
  app->memory.trim(w);
  w.frame = {};
  free_some_tiles();
  ASSERT_GT(freed_memory::held_for_reuse(), 0u);
  // Not while the quiet is short: the next edit takes them again.
  w.now = 102.0;
  app->memory.trim(w);
  EXPECT_GT(freed_memory::held_for_reuse(), 0u);
  // After 3 s of quiet, without any memory pressure, they go back to the system; once per quiet period.
  w.now = 103.5;
  app->memory.trim(w);
  EXPECT_EQ(app->memory.trim_stage, 1);
  EXPECT_EQ(freed_memory::held_for_reuse(), 0u);
  free_some_tiles();
  w.now = 200.0;
  app->memory.trim(w);
  EXPECT_GT(freed_memory::held_for_reuse(), 0u);
  freed_memory::give_back();
}

TEST(MemoryRelease, PressureGivesBackFreedBuffers) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->memory.pressure_meter = [] { return uint8_t{1}; };
  w.frame.any_event = true;  // busy: only the pressure trim can give them back
  free_some_tiles();
  ASSERT_GT(freed_memory::held_for_reuse(), 0u);
  w.now = 50.0;
  app->memory.trim(w);
  EXPECT_EQ(freed_memory::held_for_reuse(), 0u);
  EXPECT_EQ(huge_pages::kept_bytes(), 0u);
}

TEST(MemoryRelease, ViewStateOfClosedAndInactiveTabs) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  app->memory.pressure_meter = [] { return uint8_t{0}; };
  const uint64_t a = app->documents.add_document(small_session("a"));
  const uint64_t b = app->documents.add_document(small_session("b"));
  const uint64_t c = app->documents.add_document(small_session("c"));
  app->view.canvas_state() = std::make_shared<CanvasState>();
  for (uint64_t id : {a, b, c}) {
    CanvasTab& t = app->view.canvas_state()->tab(id);
    t.streamed_region = DocRect{0, 0, 4, 4};
    t.compare.split = 0.25f;
  }
  ASSERT_TRUE(app->documents.active_tab);
  const uint64_t active = app->documents.active_tab->id();
  // Closing a tab forgets its view state in the next frame, busy or not.
  size_t closing = 0;
  uint64_t closed = 0;
  for (size_t i = 0; i < app->documents.tabs.size(); ++i) {
    const OpenDocument* d = i == app->documents.active_tab_index && app->documents.active_tab
                                ? &*app->documents.active_tab
                                : &*app->documents.tabs[i];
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
  app->memory.trim(w);
  EXPECT_EQ(emptied, 0);
  app->documents.close_tab(closing, true);
  w.now = 10.0;
  app->memory.trim(w);
  EXPECT_EQ(app->view.canvas_state()->tabs.count(closed), 0u);
  EXPECT_EQ(app->view.canvas_state()->tabs.size(), 2u);
  EXPECT_EQ(emptied, 1);
  w.now = 10.5;
  app->memory.trim(w);
  EXPECT_EQ(emptied, 1);
  gpu::register_cached_gpu_images(gpu::CachedGpuImages::HazeFrames, nullptr);
  // After 3 s of quiet the remaining inactive tab loses its view images and composites again when shown; the
  // active view and every tab's comparison settings stay.
  w.frame = {};
  app->documents.active_tab->view_dirty[0] = false;
  w.now = 13.5;
  app->memory.trim(w);
  ASSERT_EQ(app->memory.trim_stage, 1);
  for (const auto& [id, t] : app->view.canvas_state()->tabs) {
    SCOPED_TRACE(id);
    EXPECT_EQ(t->streamed_region.has_value(), id == active);
    EXPECT_EQ(t->compare.split, 0.25f);
  }
  EXPECT_FALSE(app->documents.active_tab->view_dirty[0]);
  app->documents.for_each_document([&](OpenDocument& d) {
    if (d.id() != active) EXPECT_TRUE(d.view_dirty[0]);
  });
}

// What the frames kept of a document while it was shown (the development kept for the fringe view, the resized
// layers of its reduced copy) goes with it: after the last tab closed and a quiet moment, the tiles alive are
// those from before it was opened, the program's own count of document pixels is nothing, and the process's
// resident memory has given the photo back.
TEST(MemoryRelease, ALastClosedDocumentLeavesNoPixelsBehind) {
  TestHost host;
  FakeWindow& w = host.w;
  std::unique_ptr<App>& app = host.app;
  app->memory.pressure_meter = [] { return uint8_t{0}; };
  constexpr uint64_t SIDE = 2048, PHOTO = SIDE * SIDE * 8;  // 32 MiB of 16-bit pixels
  // A first photo shown and closed: what the program makes once for its whole run (shared tiles the frames
  // keep) counts among the tiles from before; what a photo leaves behind would stay again after the second.
  add_developed_raw(*app, 256);
  w.now = 0.5;
  run_frame_steps(*app, w);
  app->documents.close_tab(app->documents.active_tab_index, true);
  run_frame_steps(*app, w);
  freed_memory::give_back();
  const size_t before = tile_detail::live_tile_bytes();
  add_developed_raw(*app, SIDE);
  ASSERT_TRUE(app->documents.active_tab);
  // A frame or two with the photo shown, busy.
  w.frame.any_event = true;
  for (double t : {1.0, 1.1}) {
    w.now = t;
    run_frame_steps(*app, w);
    app->memory.trim(w);
  }
  ASSERT_GE(tile_detail::live_tile_bytes(), before + PHOTO) << "the photo's pixels";
  // A resized copy of a layer, as the reduced copy's upkeep keeps them.
  {
    const RasterRgba16 layer = *app->documents.active_tab->session.document.layers[0].pixels();
    ResizedRasterCache::insert(layer.tiles, 300, 300, RasterRgba16::filled_rgba16(300, 300, Rgba16{1, 2, 3, 65535}));
  }
  const uint64_t shown = resident_bytes();
  app->documents.close_tab(app->documents.active_tab_index, true);
  ASSERT_FALSE(app->documents.active_tab);
  EXPECT_GE(tile_detail::live_tile_bytes(), before + PHOTO)
      << "the development kept for the fringe view holds the photo once its tab is gone";
  w.now = 2.0;
  run_frame_steps(*app, w);
  app->memory.trim(w);
  w.frame = {};
  w.now = 5.5;
  run_frame_steps(*app, w);
  app->memory.trim(w);
  ASSERT_EQ(app->memory.trim_stage, 1);
  EXPECT_EQ(tile_detail::live_tile_bytes(), before);
  EXPECT_EQ(ResizedRasterCache::size(), 0u);
  EXPECT_NE(app->memory.pixel_summary().find("pixels: documents 0 MB, reduced copies 0 MB"), std::string::npos)
      << app->memory.pixel_summary();
  EXPECT_LT(resident_bytes() + PHOTO * 3 / 4, shown) << "the photo's memory went back to the system";
}

}  // namespace
