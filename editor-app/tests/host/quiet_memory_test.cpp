// What the quiet step gives back beyond freed buffers: the step again once the process grew without any input
// (work that ended on its own, a batch export), the development's GPU caches once the process is over its budget,
// and a tab's kept views and a recovery copy's parts made from pixels the document no longer has.
#include <gtest/gtest.h>

#include <optional>

#include "app_test_support.h"
#include "base/huge_pages.h"
#include "canvas/canvas_view.h"
#include "gpu/done.h"
#include "raster/freed_memory.h"
#include "raster/raster.h"
#include "raster/tile.h"
#include "shell/window.h"

namespace {

constexpr uint64_t MIB = 1024 * 1024;

struct QuietApp : TestHost {
  uint64_t resident = 500 * MIB;

  QuietApp() {
    app->memory.pressure_meter = [] { return uint8_t{0}; };
    app->memory.resident_meter = [this] { return std::optional<uint64_t>(resident); };
  }
  // A frame at `t` with input (busy) or without.
  void frame(double t, bool input = false) {
    w.frame = {};
    w.frame.any_event = input;
    w.now = t;
    if (app->documents.active_tab) app->documents.active_tab->view_dirty[0] = false;
    app->memory.trim(w);
  }
};

// Buffers freed and kept for reuse, as a development's or an export's working planes leave them.
void free_working_buffers() {
  huge_pages::release(huge_pages::allocate(huge_pages::THRESHOLD), huge_pages::THRESHOLD);
  RasterRgba16 r = RasterRgba16::filled_rgba16(1024, 1024, Rgba16{1, 2, 3, 65535});
}

TEST(QuietMemory, GrowthWithoutInputRunsTheQuietStepAgain) {
  struct Case {
    const char* name;
    uint64_t growth;
    bool given_back;
  };
  for (const Case& c : {Case{"a batch export ended, 300 MB more", 300 * MIB, true},
                        Case{"a few megabytes more", 8 * MIB, false}}) {
    SCOPED_TRACE(c.name);
    QuietApp q;
    q.frame(10.0, true);
    q.frame(13.5);
    ASSERT_EQ(q.app->memory.trim_stage, 1);
    // The work ends later, with no input: its buffers are freed and the process is larger.
    free_working_buffers();
    ASSERT_GT(freed_memory::held_for_reuse(), 0u);
    q.resident += c.growth;
    q.frame(20.0);
    q.frame(23.5);
    EXPECT_EQ(freed_memory::held_for_reuse() == 0, c.given_back);
    EXPECT_EQ(q.app->memory.trim_stage, 1);
    // Given back once: the process at its new size does not run the step again.
    free_working_buffers();
    q.frame(30.0);
    q.frame(33.5);
    EXPECT_GT(freed_memory::held_for_reuse(), 0u);
    freed_memory::give_back();
  }
}

TEST(QuietMemory, OverTheBudgetTheDevelopmentCachesGoOnceQuiet) {
  for (const uint64_t resident : {900 * MIB, 1300 * MIB}) {
    SCOPED_TRACE(resident / MIB);
    QuietApp q;
    q.resident = resident;
    int emptied = 0;
    // A slot no cache of the program takes (its warm-up registers the others on threads of its own).
    gpu::register_cached_gpu_images(gpu::CachedGpuImages::AutoMaskFrame, [&] { ++emptied; });
    q.frame(10.0, true);
    q.frame(12.0);
    EXPECT_EQ(emptied, 0) << "not before the quiet time";
    q.frame(13.5);
    EXPECT_EQ(emptied, resident > (uint64_t{1} << 30) ? 1 : 0);
    q.frame(20.0);
    EXPECT_LE(emptied, 1) << "once per quiet period";
    gpu::register_cached_gpu_images(gpu::CachedGpuImages::AutoMaskFrame, nullptr);
  }
}

RasterRgba16 photo(uint16_t seed) {
  return from_fn<Rgba16>(1024, 1024, Rgba16{}, [seed](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x * seed), uint16_t(y), seed, 65535};
  });
}

// A photo developed again after its view and a recovery copy were made: the tiles of the old development that
// the view's cache and the copy's parts kept go at the quiet step, and a view of the pixels as they are stays.
TEST(QuietMemory, KeptViewsAndRecoveryPartsOfAnOlderDevelopmentGo) {
  for (const bool developed_again : {true, false}) {
    SCOPED_TRACE(developed_again ? "developed again" : "unchanged");
    {
      QuietApp q;
      q.app->documents.add_document(Session(Document::new_with_layer(photo(1), "IMG"), "IMG"));
      ASSERT_TRUE(q.app->documents.active_tab);
      OpenDocument& d = *q.app->documents.active_tab;
      const Layer& layer = d.session.document.layers[0];
      q.app->view.canvas_state() = std::make_shared<CanvasState>();
      CanvasTab& t = q.app->view.canvas_state()->tab(d.id());
      t.full_view.pixels.push_back({.tiles = layer.pixels()->tiles, .key = layer.id});
      PsdPart part;
      part.raster_width = part.raster_height = 1024;
      part.pixel_tiles = layer.pixels()->tiles;
      d.session.save.recovery_parts = PsdParts{};
      d.session.save.recovery_parts->list.push_back(std::move(part));
      if (developed_again) {
        *d.session.document.layers[0].pixels() = photo(2);
        d.session.sync_reduced();
      }
      q.frame(10.0, true);
      const size_t shown = tile_detail::live_tile_bytes();
      q.frame(13.5);
      ASSERT_EQ(q.app->memory.trim_stage, 1);
      EXPECT_EQ(t.full_view.pixels.empty(), developed_again);
      EXPECT_EQ(d.session.save.recovery_parts->list.empty(), developed_again);
      if (developed_again)
        EXPECT_LE(tile_detail::live_tile_bytes() + 1024 * 1024 * 8, shown) << "the old development is freed";
      else
        EXPECT_EQ(tile_detail::live_tile_bytes(), shown);
    }
  }
}

}  // namespace

namespace {

// A tab showing its full-resolution view parks its reduced view beside it: once quiet, the parked view and the
// reduced copy's layer images go. A reduced view that is the one shown stays, and so do its images.
TEST(QuietMemory, AReducedViewParkedBesideTheFullResolutionViewGoes) {
  for (const bool full_shown : {true, false}) {
    SCOPED_TRACE(full_shown ? "full resolution shown" : "reduced view shown");
    QuietApp q;
    q.app->documents.add_document(Session(Document::new_with_layer(photo(1), "IMG"), "IMG"));
    ASSERT_TRUE(q.app->documents.active_tab);
    OpenDocument& d = *q.app->documents.active_tab;
    const Layer& small = d.session.reduced.document.layers[0];
    q.app->view.canvas_state() = std::make_shared<CanvasState>();
    CanvasTab& t = q.app->view.canvas_state()->tab(d.id());
    t.reduced_cache.pixels.push_back({.tiles = small.pixels()->tiles, .key = small.id});
    if (full_shown) {
      t.canvas_composite = ViewImage{};
      t.parked_reduced_view = ViewImage{};
    } else {
      t.reduced_view = ViewImage{};
    }
    // The full-resolution view still to come (its composite finishing over frames) keeps the program busy.
    t.full_view_owed = true;
    q.frame(10.0, true);
    q.frame(13.5);
    EXPECT_EQ(q.app->memory.trim_stage, 0) << "quiet while the view was still being composited";
    t.full_view_owed = false;
    q.frame(14.0);
    q.frame(17.5);
    ASSERT_EQ(q.app->memory.trim_stage, 1);
    EXPECT_EQ(t.parked_reduced_view.has_value(), false);
    EXPECT_EQ(t.reduced_cache.pixels.empty(), full_shown) << "the reduced copy's images";
    EXPECT_EQ(t.reduced_view.has_value(), !full_shown) << "the view shown stays";
    EXPECT_EQ(t.canvas_composite.has_value(), full_shown);
  }
}

}  // namespace
