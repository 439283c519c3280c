// The view step's decisions on plain inputs: streaming, the prefetch region, the base bound, the parts budget
// and what is learned, the refined parts, the read-back cache, the full-resolution preview slot and the
// comparison's key and scheduling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "canvas/compare.h"
#include "document/document.h"
#include "shell/full_preview.h"
#include "shell/logfile.h"
#include "log_capture.h"
#include "test_support.h"
#include "canvas/view_readback.h"
#include "canvas/view_stream.h"

namespace {

TEST(ViewStream, StreamingSwitchAndThreshold) {
  EXPECT_TRUE(stream_switch_from(nullptr));
  EXPECT_FALSE(stream_switch_from("0"));
  EXPECT_TRUE(stream_switch_from("00"));
  EXPECT_TRUE(stream_switch_from(""));
  EXPECT_TRUE(document_streams(8000, 5000, true));
  EXPECT_FALSE(document_streams(8000, 5000, false));
  EXPECT_FALSE(document_streams(39999999, 1, true));
}

TEST(ViewStream, PrefetchMarginsByVisibleArea) {
  struct Case {
    DocRect visible;
    double f;
    DocRect widened;
  } cases[] = {
      {{5000, 5000, 6000, 6000}, 0.35, {4650, 4650, 6350, 6350}},
      {{5000, 5000, 8000, 7000}, 0.2071, {4379, 4586, 8621, 7414}},
      {{1000, 1000, 9000, 7000}, 0.1, {200, 400, 9800, 7600}},
      {{0, 0, 1000, 1000}, 0.35, {0, 0, 1350, 1350}},  // clamped at the document's corner
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(prefetch_fraction(c.visible), c.f, 1e-4);
    EXPECT_EQ(prefetch_widened(c.visible, 10000, 10000), c.widened);
  }
}

TEST(ViewStream, PrefetchRegistrationAndTake) {
  PrefetchRequest r;
  const DocRect vis{5000, 5000, 6000, 6000};
  EXPECT_FALSE(view_prefetch_region(r, true, false, vis, 10000, 10000, std::nullopt));  // not zoomed in
  EXPECT_FALSE(r.pending);
  EXPECT_FALSE(view_prefetch_region(r, true, true, vis, 10000, 10000, std::nullopt));
  EXPECT_TRUE(r.pending);
  EXPECT_EQ(r.region, (DocRect{4650, 4650, 6350, 6350}));
  // Inside the prepared region nothing new is registered.
  const DocRect prepared{4000, 4000, 7000, 7000};
  EXPECT_FALSE(view_prefetch_region(r, true, true, {5100, 5100, 5900, 5900}, 10000, 10000, prepared));
  EXPECT_EQ(r.region, (DocRect{4650, 4650, 6350, 6350}));
  // Outside it a new region is registered and the composite's existence reported.
  EXPECT_TRUE(view_prefetch_region(r, true, true, {8000, 8000, 9000, 9000}, 10000, 10000, prepared));
  EXPECT_EQ(r.region, (DocRect{7650, 7650, 9350, 9350}));
  // Taking clears the flag.
  EXPECT_TRUE(view_prefetch_region(r, false, true, vis, 10000, 10000, prepared));
  EXPECT_FALSE(r.pending);
  EXPECT_FALSE(view_prefetch_region(r, false, true, vis, 10000, 10000, prepared));
}

Layer layer(uint64_t id, std::optional<uint64_t> parent = std::nullopt, bool clipped = false, bool group = false) {
  Layer l;
  l.id = id;
  l.parent = parent;
  l.clipped = clipped;
  if (group) l.kind = Group{};
  return l;
}

TEST(ViewStream, BaseBoundWalksGroupsAndClipping) {
  Document d;
  d.width = d.height = 8;
  // 0 background, 1 and 2 inside group 10 at 3, 4 a base, 5 clipped onto it, 6 clipped as well.
  d.layers = {layer(1),          layer(2, 10),      layer(3, 10), layer(10, std::nullopt, false, true),
              layer(4),          layer(5, {}, true), layer(6, {}, true)};
  d.active = 2;
  EXPECT_EQ(base_bound(d, false, std::nullopt), 1u);  // the lowest layer of the outermost group
  d.active = 6;
  EXPECT_EQ(base_bound(d, false, std::nullopt), 4u);  // down past the clipped layers to their base
  d.active = 0;
  EXPECT_EQ(base_bound(d, false, std::nullopt), 0u);
  d.active = 99;
  EXPECT_EQ(base_bound(d, false, std::nullopt), 7u);  // no active layer: the layer count
  // Slow: a previous bound stays when it is the count or the walk from it arrives at it again.
  d.active = 2;
  EXPECT_EQ(base_bound(d, true, 7), 7u);
  EXPECT_EQ(base_bound(d, true, 4), 4u);
  EXPECT_EQ(base_bound(d, true, 5), 1u);  // 5 walks to 4: the new bound
  EXPECT_EQ(base_bound(d, false, 4), 1u);
  EXPECT_EQ(base_bound(d, true, 9), 1u);  // above the count
  EXPECT_EQ(bound_for_preparation(1, 7), 0u);
  EXPECT_EQ(bound_for_preparation(9, 7), 7u);
  EXPECT_EQ(bound_for_preparation(2, 7), 2u);
}

TEST(ViewStream, BaseBoundSurvivesAParentCycle) {
  Document d;
  Layer a = layer(1, 2, false, true), b = layer(2, 1, false, true);
  d.layers = {a, b};
  d.active = 0;
  EXPECT_LE(base_bound(d, false, std::nullopt), 2u);
}

TEST(ViewStream, PartsBudget) {
  auto budget = [](double gpu, double cpu, uint64_t remaining = 50, uint64_t available = 100, bool flag = false,
                   bool slow = true) {
    return parts_budget({remaining, available, flag, slow, gpu, cpu});
  };
  EXPECT_EQ(budget(0.005, 0.001), 5u);
  EXPECT_EQ(budget(0.005, 0.004), 2u);
  EXPECT_EQ(budget(0.040, 0.0), 1u);
  EXPECT_EQ(budget(0.0, 0.0), 1u);
  EXPECT_EQ(budget(0.001, 0.0, 50, 3), 3u);  // never more than available
  EXPECT_EQ(budget(0.005, 0.001, 5, 0), 0u);  // nothing available: stop
  // The last parts together when they fit in 60 ms with the composite's flag.
  EXPECT_EQ(budget(0.010, 0.0, 5, 40, true), 5u);
  EXPECT_EQ(budget(0.015, 0.0, 5, 40, true), 1u);
  EXPECT_EQ(budget(0.0, 0.0, 8, 40, true), 8u);
  EXPECT_EQ(budget(0.001, 0.0, 9, 40, true), 25u);
  // Not slow: no limit.
  EXPECT_EQ(budget(0.005, 0.001, 50, 100, false, false), std::nullopt);
}

TEST(ViewStream, LearningFromFinishedWork) {
  double t = learn_part_time(0.0, 0.050, 10);
  EXPECT_DOUBLE_EQ(t, 0.005);
  t = learn_part_time(t, 0.150, 10);
  EXPECT_DOUBLE_EQ(t, 0.010);
  EXPECT_DOUBLE_EQ(learn_part_time(t, 1.0, 0), t);
  EXPECT_EQ(parts_of_whole_view(2000, 512, 8, false), 32u);
  EXPECT_EQ(parts_of_whole_view(2000, 512, 8, true), 64u);
  EXPECT_FALSE(slow_from_estimate(0.010, 12));
  EXPECT_TRUE(slow_from_estimate(0.010, 13));
  // What profiling writes of it: milliseconds without decimals, the parts run of the whole view's.
  EXPECT_EQ(full_composite_line(37.6, 3, 64), "view: full composite 38 ms on the device (3 of 64 parts)");
  EXPECT_EQ(full_composite_done_line(0.0124, 64), "view: full composite done, 12 ms per part, 64 parts in all");
}

// A long composite's steps are sized by the device's time for the last one: a CPU device runs a step while the
// next frames wait, so a step of 256 layers that took 100 ms shrinks to what fits 20 ms, never below 32 layers,
// and quick steps grow back no faster than doubling.
TEST(ViewStream, WalkStepsFollowTheDevicesTimeForTheLastStep) {
  struct Case {
    uint64_t last;
    double seconds;
    uint64_t next;
  };
  for (const Case& c : std::vector<Case>{{256, 0.100, 51},  // 256 * 0.02 / 0.1 = 51.2
                                         {256, 0.020, 256},
                                         {64, 0.005, 128},   // would be 256: at most doubled
                                         {200, 0.001, 256},  // the ceiling
                                         {256, 0.300, 32},   // the floor
                                         {32, 0.0, 64},      // no time measured: doubled
                                         {0, 0.015, 32},
                                         {100, std::nan(""), 32}}) {
    EXPECT_EQ(next_walk_step(c.last, c.seconds), c.next) << c.last << " layers, " << c.seconds << " s";
  }
}

// A frame runs another step of a view composite only when one as long as the longest so far still ends within
// the frame's share: a step begun at 29 ms of a 30 ms share once carried the frame to 80 ms and more.
TEST(ViewStream, AnotherStepOnlyWhenItFitsTheShare) {
  struct Case {
    double spent, longest;
    bool another;
  };
  for (const Case& c : std::vector<Case>{{0.000, 0.000, true},
                                         {0.005, 0.005, true},
                                         {0.020, 0.009, true},
                                         {0.029, 0.002, false},
                                         {0.029, 0.040, false},
                                         {0.015, 0.015, false},
                                         {0.040, 0.000, false}})
    EXPECT_EQ(another_view_step(c.spent, c.longest, 0.030), c.another) << c.spent << " " << c.longest;
}

TEST(ViewStream, RegionOfInterestAndRelease) {
  const DocRect vis{1000, 1000, 2000, 1600};
  EXPECT_EQ(region_of_interest(vis, 10000, 10000, 0.39, false), vis);
  EXPECT_EQ(region_of_interest(vis, 10000, 10000, 0.4, true), vis);
  EXPECT_EQ(region_of_interest(vis, 10000, 10000, 0.4, false), (DocRect{500, 700, 2500, 1900}));
  EXPECT_EQ(region_of_interest(vis, 2100, 1700, 1.0, false), (DocRect{500, 700, 2100, 1700}));
  EXPECT_FALSE(release_full_resolution(2.9, 0));
  EXPECT_TRUE(release_full_resolution(3.0, 0));
  EXPECT_TRUE(release_full_resolution(0.0, 1));
  EXPECT_TRUE(release_full_resolution(0.0, 2));
  EXPECT_FALSE(release_full_resolution(0.0, 255));
}

uint64_t area(const std::vector<DocRect>& rs) {
  uint64_t a = 0;
  for (const DocRect& r : rs) a += (r.x1 - r.x0) * (r.y1 - r.y0);
  return a;
}

TEST(ViewStream, RefinedPartsBands) {
  const DocRect vis{100, 100, 1100, 700};
  // Nothing pending: the whole visible rectangle.
  EXPECT_EQ(refined_rects(vis, {}), (std::vector<DocRect>{vis}));
  // Two pending parts, one sticking out of view: the rest is covered exactly, without overlaps.
  const std::vector<DocRect> pending{{0, 0, 512, 512}, {512, 512, 1024, 1024}};
  const std::vector<DocRect> done = refined_rects(vis, pending);
  EXPECT_EQ(area(done), 1000u * 600 - 412u * 412 - 512u * 188);
  for (const DocRect& r : done) {
    for (const DocRect& p : pending) EXPECT_FALSE(r.x0 < p.x1 && p.x0 < r.x1 && r.y0 < p.y1 && p.y0 < r.y1);
    EXPECT_TRUE(r.x0 >= vis.x0 && r.x1 <= vis.x1 && r.y0 >= vis.y0 && r.y1 <= vis.y1);
  }
  // Everything pending: nothing drawn at full resolution.
  EXPECT_TRUE(refined_rects(vis, {{0, 0, 2000, 2000}}).empty());
  EXPECT_EQ(overlapping({{0, 0, 100, 100}, {1100, 0, 1200, 800}, {1000, 600, 1200, 800}}, vis),
            (std::vector<DocRect>{{1000, 600, 1200, 800}}));
}

TEST(ViewStream, RefinedOverlayPiecesSnapClipAndMapIntoTheTarget) {
  // Zoom 0.5 at a display scale of 1.5; the origin is off the physical grid by a fraction.
  const Vec2f origin{10.2f, 20.0f};
  const RectF target{10.0f, 20.0f, 60.0f, 70.0f};  // 75 x 75 physical pixels
  const std::vector<DocRect> ready{{0, 0, 100, 50}, {50, 50, 200, 100}, {300, 0, 400, 10}};
  const std::vector<OverlayPiece> p = refined_overlay_pieces(ready, origin, 0.5f, 1.5f, target);
  ASSERT_EQ(p.size(), 2u);  // the third lies right of the target
  // x0 = 10.2 snaps to 10 (15.3 physical pixels round to 15); the bottom edge 45 is 67.5 physical pixels,
  // which rounds to 68.
  EXPECT_FLOAT_EQ(p[0].screen.x0, 10.0f);
  EXPECT_NEAR(p[0].screen.y1, 68.0f / 1.5f, 1e-4f);
  EXPECT_NEAR(p[0].screen.x1, 60.0f, 1e-4f);  // 60.2 x 1.5 = 90.3 -> 90 physical pixels
  EXPECT_NEAR(p[0].uv.x1, 1.0f, 1e-5f);
  EXPECT_NEAR(p[0].uv.y1, (68.0f / 1.5f - 20.0f) / 50.0f, 1e-5f);
  // The second is clipped at the target's right edge and starts half way down.
  EXPECT_NEAR(p[1].screen.x0, 35.3333f, 1e-3f);  // 35.2 x 1.5 = 52.8 -> 53 physical pixels
  EXPECT_FLOAT_EQ(p[1].screen.x1, 60.0f);
  EXPECT_NEAR(p[1].uv.x0, (35.3333f - 10.0f) / 50.0f, 1e-4f);
  EXPECT_NEAR(p[1].uv.y0, p[0].uv.y1, 1e-6f);  // the two pieces meet without a seam
  EXPECT_TRUE(refined_overlay_pieces(ready, origin, 0.5f, 1.0f, RectF{5, 5, 5, 9}).empty());
}

TEST(ViewStream, BadgeProgressNeverReachesAHundred) {
  // 100 parts cover the view; one left reads 99, none of them done reads 0.
  const DocRect vis{0, 0, 5120, 5120};
  EXPECT_EQ(refine_progress(vis, 8000, 8000, 512, 1), 99u);
  EXPECT_EQ(refine_progress(vis, 8000, 8000, 512, 100), 0u);
  EXPECT_EQ(refine_progress(vis, 8000, 8000, 512, 50), 50u);
  EXPECT_EQ(refine_progress(vis, 8000, 8000, 512, 300), 0u);  // the total is at least what remains
}

TEST(ViewReadBack, SizesClampAndAFourthEvictsTheOldest) {
  ReadBackCache cache;
  int reductions = 0;
  ReduceFn reduce = [&](uint64_t w, uint64_t h) -> gpu::Result<RasterRgbaF32> {
    ++reductions;
    return RasterRgbaF32::filled_rgba_f32(w, h, RgbaF32{float(w), float(h), 0, 1});
  };
  auto get = [&](uint64_t w, uint64_t h) { return read_back_cached(cache, 400, 300, true, w, h, reduce); };
  auto big = get(5000, 5000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 400u);
  EXPECT_EQ(big->height, 300u);
  auto tiny = get(0, 0);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1u);
  EXPECT_EQ(tiny->height, 1u);
  get(100, 100);
  EXPECT_EQ(reductions, 3);
  get(400, 300);  // cached, under the clamped size
  EXPECT_EQ(reductions, 3);
  get(50, 50);  // a fourth size drops the oldest (400 x 300)
  EXPECT_EQ(reductions, 4);
  EXPECT_EQ(cache.entries.size(), 3u);
  get(1, 1);
  get(100, 100);
  EXPECT_EQ(reductions, 4);
  get(400, 300);
  EXPECT_EQ(reductions, 5);
  // A new image empties the cache.
  cache.clear();
  get(1, 1);
  EXPECT_EQ(reductions, 6);
}

TEST(ViewReadBack, FailuresLogAndGiveNothing) {
  LogCapture log;
  ReadBackCache cache;
  ReduceFn failing = [](uint64_t, uint64_t) -> gpu::Result<RasterRgbaF32> {
    return fail(gpu::GpuDevelopError::Failed);
  };
  // After a read-back that worked, as a failure that goes on is told only once.
  ReadBackCache worked;
  ASSERT_TRUE(read_back_cached(worked, 4, 4, true, 2, 2, [](uint64_t w, uint64_t h) -> gpu::Result<RasterRgbaF32> {
    return RasterRgbaF32::filled_rgba_f32(w, h, RgbaF32{});
  }));
  EXPECT_FALSE(read_back_cached(cache, 10, 10, true, 5, 5, failing));
  // An image that is not the whole document is not reduced; that is no failure.
  bool called = false;
  ReduceFn spy = [&](uint64_t w, uint64_t h) -> gpu::Result<RasterRgbaF32> {
    called = true;
    return RasterRgbaF32::filled_rgba_f32(w, h, RgbaF32{});
  };
  EXPECT_FALSE(read_back_cached(cache, 10, 10, false, 5, 5, spy));
  EXPECT_FALSE(called);
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_EQ(log.count("GPU: the composite could not be read back (Failed)"), 1u);
}

// Runs a slot's worker bodies on demand, so the tests decide when a job runs and ends.
struct ManualThreads {
  std::vector<std::function<void()>> bodies;
  bool refuse = false;
  ThreadSpawner spawner() {
    return [this](const std::string& name, std::function<void()> body) {
      EXPECT_EQ(name, "full-preview");
      if (refuse) return false;  // the body is dropped, as a thread that cannot start
      bodies.push_back(std::move(body));
      return true;
    };
  }
  void run(size_t i) { bodies.at(i)(); }
};

using Slot = FullPreviewSlot<int, std::string>;

TEST(FullPreview, OnlyTheCurrentKeysResultIsShown) {
  ManualThreads threads;
  Slot slot;
  int repaints = 0;
  auto repaint = [&] { ++repaints; };
  auto work = [](std::string v) {
    return [v](const std::atomic<bool>&) -> std::optional<std::string> { return v; };
  };
  EXPECT_TRUE(preview_may_start(slot, 1, false, true));
  EXPECT_FALSE(preview_may_start(slot, 1, true, true));  // a drag in progress waits
  slot.start(1, work("one"), repaint, threads.spawner());
  EXPECT_FALSE(preview_may_start(slot, 2, false, true));  // one job at a time
  std::optional<std::string> out;
  EXPECT_EQ(slot.poll(1, out, repaint), PreviewPoll::Waiting);
  // The user moved on to key 2 before the result came: the result is stale and never shown.
  threads.run(0);
  EXPECT_EQ(slot.poll(2, out, repaint), PreviewPoll::Stale);
  EXPECT_FALSE(out);
  EXPECT_FALSE(slot.running());
  slot.start(2, work("two"), repaint, threads.spawner());
  threads.run(1);
  EXPECT_EQ(slot.poll(2, out, repaint), PreviewPoll::Result);
  EXPECT_EQ(out, "two");
  EXPECT_EQ(slot.shown, 2);
  EXPECT_FALSE(preview_may_start(slot, 2, false, true));  // already shown
  EXPECT_GE(repaints, 3);
}

TEST(FullPreview, StopSkipsAThrowIsASkipAndAFailedStartIsASkip) {
  LogCapture log;
  ManualThreads threads;
  Slot slot;
  bool computed = false;
  slot.start(
      7, [&](const std::atomic<bool>&) -> std::optional<std::string> {
        computed = true;
        return "x";
      },
      nullptr, threads.spawner());
  slot.stop();  // the session ended before the job began
  threads.run(0);
  std::optional<std::string> out;
  EXPECT_EQ(slot.poll(7, out, nullptr), PreviewPoll::Skipped);
  EXPECT_FALSE(computed);
  EXPECT_EQ(slot.skipped, 7);
  EXPECT_FALSE(preview_may_start(slot, 7, false, true));  // the filter does not retry a skipped key
  EXPECT_TRUE(preview_may_start(slot, 7, false, false));

  // A body that throws is a skip, logged through the panic path; the process goes on.
  slot.start(
      8, [](const std::atomic<bool>&) -> std::optional<std::string> { throw std::runtime_error("boom"); }, nullptr,
      threads.spawner());
  threads.run(1);
  EXPECT_EQ(slot.poll(8, out, nullptr), PreviewPoll::Skipped);
  EXPECT_EQ(log.count("PANIC in thread 'full-preview': boom"), 1u);

  // A thread that cannot start leaves a closed channel: a skip, and the document untouched.
  threads.refuse = true;
  slot.start(9, [](const std::atomic<bool>&) -> std::optional<std::string> { return "y"; }, nullptr,
             threads.spawner());
  EXPECT_EQ(slot.poll(9, out, nullptr), PreviewPoll::Skipped);
  EXPECT_FALSE(out);
}

TEST(FullPreview, RealThreadDeliversAndStopFlagIsShared) {
  Slot slot;
  std::atomic<bool>* seen = nullptr;
  slot.start(1, [&](const std::atomic<bool>& stop) -> std::optional<std::string> {
    seen = const_cast<std::atomic<bool>*>(&stop);
    return "done";
  }, nullptr);
  std::optional<std::string> out;
  PreviewPoll p = PreviewPoll::Waiting;
  for (int i = 0; i < 500 && p == PreviewPoll::Waiting; ++i) {
    p = slot.poll(1, out, nullptr);
    if (p == PreviewPoll::Waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(p, PreviewPoll::Result);
  EXPECT_EQ(out, "done");
  EXPECT_EQ(seen, slot.stop_flag.get());
  EXPECT_TRUE(filter_preview_at_full_size(6000, 4000));
  EXPECT_FALSE(filter_preview_at_full_size(6000, 4000) && filter_preview_at_full_size(24000001, 1));
}

TEST(Compare, ModesToggle) {
  EXPECT_EQ(toggle_compare_before(toggle_compare_before(CompareMode::Off)), CompareMode::Off);
  EXPECT_EQ(toggle_compare_split(CompareMode::Before), CompareMode::Split);
  EXPECT_EQ(toggle_compare_before(CompareMode::Split), CompareMode::Before);
  EXPECT_EQ(toggle_compare_split(CompareMode::Split), CompareMode::Off);
}

Document compare_document() {
  Document d;
  d.width = 64;
  d.height = 32;
  Layer a = layer(1);
  a.kind = RasterRgba16::filled(64, 32, Rgba16{1000, 2000, 3000, 65535});
  Layer b = layer(2);
  b.kind = Adjustments{};
  d.layers = {a, b};
  return d;
}

TEST(Compare, KeyHashesIdentitiesNotAddressesOrDevelopment) {
  const Document d = compare_document();
  const uint64_t k = compare_key(3, d);
  // The same state in another copy (other addresses, shared tiles) gives the same key.
  const Document copy = d.clone();
  EXPECT_EQ(compare_key(3, copy), k);
  EXPECT_NE(compare_key(4, d), k);  // another tab
  Document hidden = d.clone();
  hidden.layers[0].visible = false;
  EXPECT_NE(compare_key(3, hidden), k);
  Document moved = d.clone();
  std::swap(moved.layers[0], moved.layers[1]);
  EXPECT_NE(compare_key(3, moved), k);
  // New tiles of the same pixels are another identity: a changed pixel layer counts by its tiles.
  Document repainted = d.clone();
  repainted.layers[0].kind = RasterRgba16::filled(64, 32, Rgba16{1000, 2000, 3000, 65535});
  EXPECT_NE(compare_key(3, repainted), k);
  // Adjustment settings are not part of the key: only the kind.
  Document adjusted = d.clone();
  adjusted.layers[1].adjustments()->contrast = 0.5f;
  EXPECT_EQ(compare_key(3, adjusted), k);
}

CompareJobSlot finished_slot(uint64_t key, bool full, std::optional<BeforeImage> result) {
  auto [tx, rx] = io::OneShot<std::optional<BeforeImage>>::make();
  tx.send(std::move(result));
  return CompareJobSlot{std::move(rx), Job::create(), key, full};
}

TEST(Compare, SchedulingStartsReducedThenFullWhenIdleAndZoomedIn) {
  CompareState s;
  CompareFrame f;
  f.key = 11;
  f.reduced_scale = 0.25f;
  f.zoom = 1.0f;
  // Off: everything is dropped.
  s.result = BeforeImage{};
  s.result_full = 0;
  EXPECT_EQ(schedule_compare(s, f).action, CompareAction::None);
  EXPECT_FALSE(s.result);
  EXPECT_EQ(s.result_full, 2);
  s.mode = CompareMode::Before;
  // Not a RAW layer, or the mask is painted: the comparison switches off.
  f.comparable = false;
  schedule_compare(s, f);
  EXPECT_EQ(s.mode, CompareMode::Off);
  f.comparable = true;
  s.mode = CompareMode::Split;
  f.session_open = true;  // a perspective or liquify session: nothing this frame
  EXPECT_EQ(schedule_compare(s, f).action, CompareAction::None);
  f.session_open = false;
  EXPECT_EQ(schedule_compare(s, f).action, CompareAction::StartReduced);
  // The reduced result arrives; zoomed in but not idle: a repaint in 300 ms instead of a full run.
  s.job = finished_slot(11, false, BeforeImage{RasterRgbaF32::filled_rgba_f32(4, 4, RgbaF32{}), 0.25f});
  f.seconds_since_input = 0.5;
  CompareDecision d = schedule_compare(s, f);
  EXPECT_TRUE(d.result_changed);
  EXPECT_EQ(s.result_full, 0);
  EXPECT_EQ(d.action, CompareAction::None);
  EXPECT_EQ(d.repaint_ms, 300);
  f.seconds_since_input = 1.2;
  EXPECT_EQ(schedule_compare(s, f).action, CompareAction::StartFull);
  // A full run that fails keeps the reduced image and is not repeated for the same key.
  s.job = finished_slot(11, true, std::nullopt);
  d = schedule_compare(s, f);
  ASSERT_TRUE(s.result);
  EXPECT_FLOAT_EQ(s.result->scale, 0.25f);
  EXPECT_EQ(s.result_full, 1);
  EXPECT_EQ(d.action, CompareAction::None);
  // A changed key starts a reduced run again.
  f.key = 12;
  EXPECT_EQ(schedule_compare(s, f).action, CompareAction::StartReduced);
}

TEST(Compare, BeforeImageMappingSnapsToPhysicalPixels) {
  // The visible image at a display scale of 1.5, zoom 0.5, a before image at a quarter of the document.
  const BeforeMapping m = before_mapping({100.2f, 50.0f, 300.7f, 150.0f}, {100.2f, 40.0f}, 0.5f, 1.5f, 0.25f);
  EXPECT_EQ(m.width, 302u);  // 150 .. 452 physical pixels
  EXPECT_EQ(m.height, 150u);
  EXPECT_NEAR(m.source_x, -0.1, 1e-5);  // the snapped edge lies 0.3 physical pixels left of the image
  EXPECT_NEAR(m.source_y, 5.0, 1e-5);
  EXPECT_NEAR(m.step, 0.25 / 0.75, 1e-9);
  EXPECT_FLOAT_EQ(m.target.x0, 100.0f);
  EXPECT_NEAR(m.target.x1, 452.0f / 1.5f, 1e-4f);
  // A display scale below 0.25 counts as 0.25; an empty area still gets one pixel.
  const BeforeMapping tiny = before_mapping({8.0f, 8.0f, 8.0f, 8.0f}, {0.0f, 0.0f}, 1.0f, 0.1f, 1.0f);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_NEAR(tiny.step, 4.0, 1e-9);
}

TEST(Compare, RunningJobsWaitOrAreCancelled) {
  CompareState s;
  s.mode = CompareMode::Before;
  s.result_full = 0;
  s.result_key = 5;
  CompareFrame f;
  f.key = 5;
  f.seconds_since_input = 2.0;
  auto [tx, rx] = io::OneShot<std::optional<BeforeImage>>::make();
  auto cancel = Job::create();
  s.job = CompareJobSlot{std::move(rx), cancel, 5, true};
  EXPECT_EQ(schedule_compare(s, f).repaint_ms, 40);  // full run, idle, same key: keep waiting
  f.seconds_since_input = 0.1;                       // the user is busy again: cancel it
  schedule_compare(s, f);
  EXPECT_TRUE(cancel->cancelled.load());
  EXPECT_FALSE(s.job);
}

TEST(Compare, WorkerCatchesEverythingAndFailedStartsLeaveNoSlot) {
  LogCapture log;
  CompareState s;
  std::vector<std::function<void()>> bodies;
  ThreadSpawner manual = [&](const std::string& name, std::function<void()> body) {
    EXPECT_EQ(name, "compare");
    bodies.push_back(std::move(body));
    return true;
  };
  ASSERT_TRUE(start_compare_job(s, 9, false, [](const Job&) -> std::optional<BeforeImage> {
    throw std::runtime_error("bad layer");
  }, manual));
  bodies[0]();
  s.mode = CompareMode::Before;
  CompareFrame f;
  f.key = 9;
  schedule_compare(s, f);
  EXPECT_FALSE(s.result);
  EXPECT_EQ(s.result_key, 9u);
  EXPECT_EQ(log.count("PANIC in thread 'compare': bad layer"), 1u);
  ThreadSpawner refuse = [](const std::string&, std::function<void()>) { return false; };
  EXPECT_FALSE(start_compare_job(s, 10, false, [](const Job&) { return std::optional<BeforeImage>(); },
                                 refuse));
  EXPECT_FALSE(s.job);
}

}  // namespace
