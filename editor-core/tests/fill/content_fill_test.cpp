// The fill operation on documents: the work rectangle, the refusal codes with their keys, the two blends of the
// write-back, and tile sharing with the layer it was given.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "../support/cpu_compositor.h"
#include "document/document.h"
#include "fill/content_fill.h"
#include "fill/sampling.h"
#include "inpaint/pyramid.h"
#include "inpaint/write_back.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace {

using namespace fill;

RasterU16 plane_with_rect(uint64_t w, uint64_t h, PixelRect r, uint16_t v = 65535) {
  RasterU16 p = RasterU16::new_constant_plane(w, h, 0);
  for (uint64_t y = r.y0; y < r.y1; ++y)
    for (uint64_t x = r.x0; x < r.x1; ++x) p.pixel_mut(x, y) = v;
  return p;
}

Rgba16 stripe(uint64_t x, uint64_t) { return (x % 16) < 8 ? Rgba16{9000, 20000, 50000, 65535} : Rgba16{60000, 30000, 1000, 65535}; }

Document striped(uint64_t w, uint64_t h) {
  return Document::new_with_layer(from_fn<Rgba16>(w, h, Rgba16{}, stripe), "stripes");
}

TEST(FillWorkArea, GrowsClipsAndShrinksAroundLargeAreas) {
  // Grown by 5 and clipped at the edges, never wrapped below 0.
  EXPECT_EQ(fill_work_area(plane_with_rect(100, 80, {2, 0, 10, 10}), RasterU16::new_constant_plane(100, 80, 0)),
            (PixelRect{0, 0, 15, 15}));
  EXPECT_EQ(fill_work_area(plane_with_rect(100, 80, {90, 70, 100, 80}), plane_with_rect(100, 80, {50, 60, 52, 62})),
            (PixelRect{45, 55, 100, 80}));
  EXPECT_FALSE(fill_work_area(RasterU16::new_constant_plane(100, 80, 0), plane_with_rect(100, 80, {1, 1, 5, 5})));
  // A 10,000 x 10,000 sampling area around a 100 x 100 hole: the hole's box grown by 1,364 on each side.
  RasterU16 big_sample = RasterU16::new_constant_plane(12000, 12000, 0);
  big_sample.pixel_mut(1000, 1000) = 65535;
  big_sample.pixel_mut(10999, 10999) = 65535;
  const std::optional<PixelRect> r = fill_work_area(plane_with_rect(12000, 12000, {5950, 5950, 6050, 6050}), big_sample);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (PixelRect{5950 - 1364, 5950 - 1364, 6050 + 1364, 6050 + 1364}));
  EXPECT_EQ((r->x1 - r->x0) * (r->y1 - r->y0), 7'997'584u);
  // A hole whose own box passes the limit gets a margin of exactly 5.
  RasterU16 huge = RasterU16::new_constant_plane(4000, 3000, 0);
  huge.pixel_mut(100, 100) = 1;
  huge.pixel_mut(3899, 2899) = 1;
  EXPECT_EQ(fill_work_area(huge, RasterU16::new_constant_plane(4000, 3000, 0)), (PixelRect{95, 95, 3905, 2905}));
}

TEST(ContentAwareFill, RefusalCodesAndTheirKeys) {
  const Document doc = striped(120, 90);
  const RasterU16 hole = plane_with_rect(120, 90, {50, 40, 60, 50});
  const RasterU16 sample = plane_with_rect(120, 90, {0, 0, 120, 90});
  auto code = [&](const Document& d, const RasterU16& h, const RasterU16& s, bool all, bool fresh,
                  const DocumentCompositor& c = doc_test::cpu_compositor()) {
    auto r = content_aware_fill(d, h, s, all, fresh, c);
    return r.ok() ? -1 : static_cast<int>(r.error());
  };
  EXPECT_EQ(code(doc, RasterU16::new_constant_plane(120, 90, 0), sample, false, true), 0);
  EXPECT_EQ(code(doc, plane_with_rect(120, 90, {50, 40, 60, 50}, 65), sample, false, true), 0)
      << "65 / 65535 is below 0.001: bounds but no hole";
  EXPECT_EQ(code(doc, hole, RasterU16::new_constant_plane(120, 90, 0), false, true), 1);
  EXPECT_EQ(code(doc, hole, plane_with_rect(120, 90, {0, 0, 120, 90}, 32767), false, true), 1)
      << "only the top bit of the sampling plane counts";
  Document adjust = doc.clone();
  adjust.add_adjustment_layer("levels");
  EXPECT_EQ(code(adjust, hole, sample, false, true), 2);
  EXPECT_EQ(code(adjust, hole, sample, true, false), 2);
  EXPECT_EQ(code(adjust, hole, sample, true, true), -1) << "all layers into a new layer needs no pixel layer";
  EXPECT_EQ(code(doc, hole, sample, true, true, doc_test::failing_compositor()), 3);
  EXPECT_EQ(code(doc, plane_with_rect(121, 90, {50, 40, 60, 50}), sample, false, true), 3) << "plane of another size";
  const char* keys[] = {"fill.no.selection", "fill.no.source", "fill.pixels.only", "op.failed"};
  for (int c = 0; c < 4; ++c) EXPECT_STREQ(fill_error_key(static_cast<FillError>(c)), keys[c]);
}

TEST(ContentAwareFill, RefusalsFromThePlanesAgreeWithTheSynthesis) {
  // The planes' verdict against the synthesis' own test on the flag lists (a hole pixel; a 7 x 7 window of
  // sample flags), over rectangles that cross the 64-row strips the planes are read in.
  const uint64_t W = 90, H = 150;
  struct Case {
    const char* what;
    PixelRect hole;
    std::vector<PixelRect> sources;
    PixelRect rect;
  } cases[] = {
      {"no hole pixel in the rectangle", {80, 140, 85, 145}, {{0, 0, 90, 150}}, {0, 0, 40, 40}},
      {"sources everywhere", {40, 60, 50, 70}, {{0, 0, 90, 150}}, {0, 0, 90, 150}},
      {"no source at all", {40, 60, 50, 70}, {}, {0, 0, 90, 150}},
      {"a 7 x 7 source", {40, 60, 50, 70}, {{10, 10, 17, 17}}, {0, 0, 90, 150}},
      {"6 wide", {40, 60, 50, 70}, {{10, 10, 16, 17}}, {0, 0, 90, 150}},
      {"6 high", {40, 60, 50, 70}, {{10, 10, 17, 16}}, {0, 0, 90, 150}},
      {"a 7 x 7 source across the first strip's end", {40, 30, 50, 40}, {{20, 60, 27, 67}}, {0, 0, 90, 150}},
      {"the same seen from a rectangle that starts lower", {40, 90, 50, 100}, {{20, 61, 27, 68}}, {3, 3, 90, 150}},
      {"a source cut by the rectangle", {40, 60, 50, 70}, {{0, 0, 7, 7}}, {2, 0, 90, 150}},
      {"a source cut by the hole", {40, 60, 50, 70}, {{44, 64, 51, 71}}, {0, 0, 90, 150}},
      {"two 4 x 7 halves side by side", {40, 60, 50, 70}, {{10, 10, 14, 17}, {14, 10, 18, 17}}, {0, 0, 90, 150}},
      {"an L that holds no square", {40, 60, 50, 70}, {{10, 10, 30, 16}, {10, 10, 16, 30}}, {0, 0, 90, 150}},
  };
  for (const Case& c : cases) {
    const RasterU16 hole = plane_with_rect(W, H, c.hole);
    RasterU16 sample = RasterU16::new_constant_plane(W, H, 0);
    for (const PixelRect& s : c.sources)
      for (uint64_t y = s.y0; y < s.y1; ++y)
        for (uint64_t x = s.x0; x < s.x1; ++x) sample.pixel_mut(x, y) = 40000;
    const WorkFlags f = work_flags(hole, sample, c.rect);
    const uint64_t w = c.rect.x1 - c.rect.x0, h = c.rect.y1 - c.rect.y0;
    const auto any = [](const std::vector<uint8_t>& v) { return std::find(v.begin(), v.end(), 1) != v.end(); };
    std::optional<FillError> want;
    if (!any(f.hole)) want = FillError::NoSelection;
    else if (!any(inpaint::valid_centres(f.sample, w, h))) want = FillError::NoSource;
    EXPECT_EQ(refusal_from_planes(hole, sample, c.rect), want) << c.what;
  }
}

// The address space this process has mapped now, in bytes.
uint64_t mapped_bytes() {
  unsigned long long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Runs the fill in a process of its own whose address space may grow by at most `room` bytes: every pool
// thread has run (and made its stack and heap) before the limit is set. Ends the process with the fill's
// refusal code, 9 for a success, 8 when the sampling band could not be made.
[[noreturn]] void fill_within(uint64_t room, const std::function<int()>& fill) {
  // Every pool thread must exist before the limit: one started after it fails to start, and the pool ends the
  // process. Each index holds its thread until every pool thread has taken one, or until no new thread has come
  // for a while (a process confined to fewer processors runs fewer threads than the pool's size).
  const size_t threads = pool::shared_pool_threads(std::thread::hardware_concurrency());
  std::mutex m;
  std::set<std::thread::id> seen;
  auto last_new = std::chrono::steady_clock::now();
  pool::parallel_for(threads, [&](size_t) {
    std::vector<char> warm(1 << 16, 1);
    (void)warm;
    for (bool first = true;; first = false) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (first && seen.insert(std::this_thread::get_id()).second) last_new = std::chrono::steady_clock::now();
        if (seen.size() >= threads || std::chrono::steady_clock::now() - last_new > std::chrono::seconds(2)) break;
      }
      std::this_thread::yield();
    }
  });
  const rlimit lim{mapped_bytes() + room, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &lim) != 0) std::_Exit(7);
  std::_Exit(fill());
}

int code_of(const Result<RasterRgba16, FillError>& r) { return r.ok() ? 9 : static_cast<int>(r.error()); }

TEST(ContentAwareFill, LargeFillsEndWithTheirCodeWithinTheMemoryTheyHave) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const uint64_t S = 8000;
  const Document doc = Document::new_with_layer(RasterRgba16::filled_rgba16(S, S, Rgba16{30000, 20000, 10000, 65535}), "photo");
  const RasterU16 all = RasterU16::new_constant_plane(S, S, 65535);
  const RasterU16 centre = plane_with_rect(S, S, {3000, 3000, 5000, 5000});
  // A Select All leaves nothing to copy from: refused before a pixel is gathered (its gather alone would take
  // 1 GB), in a quarter of that.
  EXPECT_EXIT(fill_within(256u << 20,
                          [&] {
                            const std::optional<RasterU16> band = auto_sampling_area(all, 1.0f);
                            if (!band) return 8;
                            return code_of(content_aware_fill(doc, all, *band, false, true, nullptr));
                          }),
              ::testing::ExitedWithCode(int(FillError::NoSource)), "");
  EXPECT_EXIT(fill_within(256u << 20,
                          [&] {
                            return code_of(content_aware_fill(doc, all, RasterU16::new_constant_plane(S, S, 0), true,
                                                              true, doc_test::cpu_compositor()));
                          }),
              ::testing::ExitedWithCode(int(FillError::NoSource)), "")
      << "with all layers the composite is not made either";
  // A fill that can run but whose pixels do not fit fails as an operation, and the process goes on.
  EXPECT_EXIT(fill_within(48u << 20, [&] { return code_of(content_aware_fill(doc, centre, all, false, true, nullptr)); }),
              ::testing::ExitedWithCode(int(FillError::Failed)), "");
  EXPECT_EXIT(fill_within(48u << 20, [&] { return auto_sampling_area(centre, 1.0f) ? 0 : 8; }),
              ::testing::ExitedWithCode(8), "")
      << "a band whose distance grids do not fit is no band";
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(ContentAwareFill, FillsTheLayerAndSharesEveryUntouchedTile) {
  // A 6000 x 4000 layer with a hole inside one tile: only that tile is new, in the returned raster.
  Document doc = striped(6000, 4000);
  const RasterRgba16 before = *doc.active_layer()->pixels();
  const RasterU16 hole = plane_with_rect(6000, 4000, {600, 600, 640, 640});
  RasterU16 sample = plane_with_rect(6000, 4000, {530, 530, 710, 710});
  auto r = content_aware_fill(doc, hole, sample, false, false, nullptr);
  ASSERT_TRUE(r.ok());
  size_t changed = 0;
  for (size_t t = 0; t < before.tiles.size(); ++t)
    if (r->tiles[t].identity() != before.tiles[t].identity()) {
      ++changed;
      EXPECT_EQ(t, 2 * before.tiles_x + 2);
    }
  EXPECT_EQ(changed, 1u);
  EXPECT_EQ(doc.active_layer()->pixels()->tiles[2 * before.tiles_x + 2].identity(),
            before.tiles[2 * before.tiles_x + 2].identity())
      << "the document it was given is unchanged";
  // The stripes come back where the hole was.
  size_t wrong = 0;
  for (uint64_t y = 600; y < 640; ++y)
    for (uint64_t x = 600; x < 640; ++x) wrong += r->pixel_at(x, y) == stripe(x, y) ? 0 : 1;
  EXPECT_EQ(wrong, 0u);
  // Into a new layer: transparent everywhere but the hole.
  auto fresh = content_aware_fill(doc, hole, sample, false, true, nullptr);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->pixel_at(599, 620), Rgba16{});
  EXPECT_EQ(fresh->pixel_at(620, 620), stripe(620, 620));
}

TEST(ContentAwareFill, SameSixteenBitResultOnOneTwoAndAllThreads) {
  const Document doc = Document::new_with_layer(from_fn<Rgba16>(200, 160, Rgba16{}, [](uint64_t x, uint64_t y) {
    const uint16_t v = ((x / 7) + (y / 5)) % 2 ? 52000 : 7000;
    return Rgba16{v, uint16_t(65535 - v), uint16_t(x * 300), 65535};
  }), "checker");
  RasterU16 hole = plane_with_rect(200, 160, {70, 50, 118, 98});
  hole.pixel_mut(69, 60) = 30000;  // a soft pixel at the rim
  const RasterU16 sample = plane_with_rect(200, 160, {0, 0, 200, 160});
  std::vector<std::vector<Rgba16>> outs;
  for (unsigned threads : {1u, 2u, 8u}) {
    std::optional<RasterRgba16> out;
    job::detail::run_body_on(threads, Job::create(), false, [&] {
      auto r = content_aware_fill(doc, hole, sample, false, false, nullptr);
      ASSERT_TRUE(r.ok());
      out = *r;
    });
    ASSERT_TRUE(out);
    outs.push_back(out->to_vec());
  }
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_EQ(outs[0], outs[2]);
}

TEST(FillWriteBack, MixAndOverBlends) {
  RasterRgba16 target = RasterRgba16::filled_rgba16(300, 20, Rgba16{0, 65535, 0, 65535});
  target.pixel_mut(258, 1) = Rgba16{};  // transparent
  const RasterRgba16 before = target;
  const PixelRect rect{254, 0, 260, 2};
  std::vector<uint8_t> hole(12, 1);
  hole[6] = 0;  // (254, 1): no hole
  std::vector<float> weight(12, 1.0f);
  weight[1] = 0.25f;  // (255, 0)
  weight[2] = 0.5f;   // (256, 0)
  weight[3] = 0.0f;   // (257, 0)
  weight[10] = 0.5f;  // (258, 1), transparent target
  std::vector<RgbaF32> fillc(12, RgbaF32{1.0f, 0.0f, 0.0f, 1.0f});
  fillc[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // (258, 0): transparent fill
  inpaint::WriteBack ctx{rect, &hole, 6, &weight, &fillc, false};
  RasterRgba16 mix = target;
  inpaint::write_back_par(mix, ctx);
  EXPECT_EQ(mix.pixel_at(254, 0), (Rgba16{65535, 0, 0, 65535}));
  EXPECT_EQ(mix.pixel_at(255, 0), (Rgba16{16384, 49151, 0, 65535})) << "a quarter of the way, rounded";
  EXPECT_EQ(mix.pixel_at(257, 0), (Rgba16{0, 65535, 0, 65535}));
  EXPECT_EQ(mix.pixel_at(258, 0), (Rgba16{65535, 0, 0, 0})) << "the mix moves alpha too";
  EXPECT_EQ(mix.pixel_at(254, 1), (Rgba16{0, 65535, 0, 65535}));
  ctx.composite = true;
  RasterRgba16 over = target;
  inpaint::write_back_par(over, ctx);
  EXPECT_EQ(over.pixel_at(256, 0), (Rgba16{32768, 32768, 0, 65535}));
  EXPECT_EQ(over.pixel_at(258, 0), (Rgba16{0, 65535, 0, 65535})) << "a transparent fill leaves the pixel";
  EXPECT_EQ(over.pixel_at(258, 1), (Rgba16{65535, 0, 0, 32768})) << "over transparent: the fill at w times alpha";
  // The rectangle crosses x = 256: two tile columns, no other tile touched; a tile without hole pixels stays.
  EXPECT_NE(over.tiles[0].identity(), before.tiles[0].identity());
  EXPECT_NE(over.tiles[1].identity(), before.tiles[1].identity());
  std::vector<uint8_t> left_only(12, 0);
  left_only[0] = 1;
  inpaint::WriteBack one{rect, &left_only, 6, &weight, &fillc, true};
  RasterRgba16 again = target;
  inpaint::write_back_par(again, one);
  EXPECT_NE(again.tiles[0].identity(), before.tiles[0].identity());
  EXPECT_EQ(again.tiles[1].identity(), before.tiles[1].identity());
}

TEST(FillWriteBack, PreviewKernelsGatherAndWriteFloats) {
  RasterRgbaF32 view = from_fn<RgbaF32>(300, 4, RgbaF32{}, [](uint64_t x, uint64_t y) {
    return RgbaF32{float(x), float(y), 0.0f, 1.0f};
  });
  const RasterRgbaF32 before = view;
  const std::vector<RgbaF32> got = inpaint::preview_collect_par(view, 250, 1, 10, 2);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[0], (RgbaF32{250, 1, 0, 1}));
  EXPECT_EQ(got[19], (RgbaF32{259, 2, 0, 1})) << "rows joined in order, across the tile border";
  EXPECT_TRUE(inpaint::preview_collect_par(view, 295, 0, 10, 1).empty()) << "a rectangle past the edge";
  std::vector<uint8_t> hole(20, 0);
  hole[15] = 1;  // (255, 2)
  std::vector<float> weight(20, 1.0f);
  std::vector<RgbaF32> fillc(20, RgbaF32{2.0f, -1.0f, 0.5f, 1.0f});
  inpaint::preview_tiles_par(view, {{250, 1, 260, 3}, &hole, 10, &weight, &fillc, true});
  EXPECT_EQ(view.pixel_at(255, 2), (RgbaF32{2.0f, -1.0f, 0.5f, 1.0f})) << "floats are stored unclamped";
  EXPECT_EQ(view.pixel_at(256, 2), (RgbaF32{256, 2, 0, 1}));
  EXPECT_EQ(view.tiles[1].identity(), before.tiles[1].identity()) << "the tile without a hole pixel stays shared";
}

}  // namespace

namespace {

// A fine-grained texture on a gradient, crossed by a thin dark line, with a rectangular hole beside the line.
Rgba16 grain(uint64_t x, uint64_t y) {
  uint64_t k = (x * 73856093u) ^ (y * 19349663u);
  k = (k ^ (k >> 13)) * 0x5bd1e995u;
  const float n = static_cast<float>((k >> 8) & 1023) / 1023.0f - 0.5f;
  const float base = 0.35f + 0.0008f * static_cast<float>(x) + 0.0006f * static_cast<float>(y);
  const auto q = [](float v) { return static_cast<uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f); };
  return Rgba16{q(base + 0.04f * n), q(base * 0.9f + 0.04f * n), q(0.5f + 0.03f * n), 65535};
}

TEST(ContentAwareFill, AHoleInTextureJoinsWithoutASeamAndCopiesNoLine) {
  const uint64_t W = 320, H = 240;
  const PixelRect hole_box{110, 80, 170, 160};
  struct Case {
    const char* name;
    uint64_t line_x;  // a 2-pixel dark vertical line
  };
  const Case cases[] = {{"line beside the hole", 200}, {"line along the inside of the hole's edge", 168}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pixel = [&](uint64_t x, uint64_t y) {
      return x == c.line_x || x == c.line_x + 1 ? Rgba16{5000, 5000, 5000, 65535} : grain(x, y);
    };
    Document doc = Document::new_with_layer(from_fn<Rgba16>(W, H, Rgba16{}, pixel), "grain");
    const RasterU16 hole = plane_with_rect(W, H, hole_box);
    const std::optional<RasterU16> sample = auto_sampling_area(hole, 1.0f);
    ASSERT_TRUE(sample);
    auto r = content_aware_fill(doc, hole, *sample, false, false, nullptr);
    ASSERT_TRUE(r.ok());
    const auto lum = [&](uint64_t x, uint64_t y) {
      const Rgba16 p = r->pixel_at(x, y);
      return (p.r + p.g + p.b) / (3.0f * 65535.0f);
    };
    if (c.line_x >= hole_box.x1) {
      // No stray piece of the line: nothing in the hole is anywhere near as dark as it.
      float darkest = 1.0f;
      for (uint64_t y = hole_box.y0; y < hole_box.y1; ++y)
        for (uint64_t x = hole_box.x0; x < hole_box.x1; ++x) darkest = std::min(darkest, lum(x, y));
      EXPECT_GT(darkest, 0.2f);
    }
    // No seam: along each side, away from the line's ends, the three pixels just inside the hole have the mean
    // brightness that the grain had there (the gradient runs on through the hole; the grain averages out).
    const auto lum_was = [&](uint64_t x, uint64_t y) {
      const Rgba16 p = grain(x, y);
      return (p.r + p.g + p.b) / (3.0f * 65535.0f);
    };
    const auto side_step = [&](auto&& at, uint64_t from, uint64_t to) {
      double now = 0, was = 0;
      for (uint64_t t = from; t < to; ++t)
        for (uint64_t k = 0; k < 3; ++k) {
          const auto [x, y] = at(t, k);
          now += lum(x, y);
          was += lum_was(x, y);
        }
      return std::fabs(now - was) / was;
    };
    using XY = std::pair<uint64_t, uint64_t>;
    const double left = side_step([&](uint64_t y, uint64_t k) { return XY{hole_box.x0 + k, y}; }, hole_box.y0, hole_box.y1);
    const double right =
        side_step([&](uint64_t y, uint64_t k) { return XY{hole_box.x1 - 1 - k, y}; }, hole_box.y0 + 4, hole_box.y1 - 4);
    const double top = side_step([&](uint64_t x, uint64_t k) { return XY{x, hole_box.y0 + k}; }, hole_box.x0, hole_box.x1 - 4);
    const double bottom =
        side_step([&](uint64_t x, uint64_t k) { return XY{x, hole_box.y1 - 1 - k}; }, hole_box.x0, hole_box.x1 - 4);
    EXPECT_LT(std::max({left, right, top, bottom}), 0.01);
  }
}

}  // namespace

namespace {

// A smooth sky: brighter and bluer towards the top, no grain to hide a step in.
Rgba16 sky(uint64_t x, uint64_t y) {
  const float t = static_cast<float>(y) / 240.0f, s = static_cast<float>(x) / 320.0f;
  const auto q = [](float v) { return static_cast<uint16_t>(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f); };
  return Rgba16{q(0.45f + 0.25f * t + 0.03f * s), q(0.6f + 0.2f * t), q(0.92f - 0.1f * t), 65535};
}

TEST(ContentAwareFill, ARectangleAcrossAWireInASmoothSkyLeavesNoSeamAndNoStrayWire) {
  const uint64_t W = 320, H = 240;
  const PixelRect hole_box{120, 70, 190, 150};
  // A 2-pixel dark wire, slightly slanted, crossing the hole from its left side to its right side.
  const auto wire_y = [](uint64_t x) { return 100.0f + 0.1f * static_cast<float>(x); };
  const auto on_wire = [&](uint64_t x, uint64_t y) { return std::fabs(static_cast<float>(y) - wire_y(x)) < 1.0f; };
  const auto pixel = [&](uint64_t x, uint64_t y) { return on_wire(x, y) ? Rgba16{6000, 6000, 7000, 65535} : sky(x, y); };
  Document doc = Document::new_with_layer(from_fn<Rgba16>(W, H, Rgba16{}, pixel), "sky");
  const RasterU16 hole = plane_with_rect(W, H, hole_box);
  const std::optional<RasterU16> sample = auto_sampling_area(hole, 1.0f);
  ASSERT_TRUE(sample);
  for (const bool new_layer : {false, true}) {
    SCOPED_TRACE(new_layer ? "into a new layer" : "into the layer");
    auto r = content_aware_fill(doc, hole, *sample, false, new_layer, nullptr);
    ASSERT_TRUE(r.ok());
    const auto lum = [](const Rgba16& p) { return (p.r + p.g + p.b) / (3.0f * 65535.0f); };
    // Off the wire's band, the sky in the hole is the sky that was there: a step at the rectangle's edge shows
    // as a difference in the ring of pixels just inside it, a stray piece of wire as a dark pixel anywhere.
    double ring = 0;
    int ring_n = 0;
    float darkest = 1.0f;
    for (uint64_t y = hole_box.y0; y < hole_box.y1; ++y)
      for (uint64_t x = hole_box.x0; x < hole_box.x1; ++x) {
        if (std::fabs(static_cast<float>(y) - wire_y(x)) < 6.0f) continue;
        const float now = lum(r->pixel_at(x, y)), was = lum(sky(x, y));
        darkest = std::min(darkest, now);
        const bool edge = x < hole_box.x0 + 3 || x + 3 >= hole_box.x1 || y < hole_box.y0 + 3 || y + 3 >= hole_box.y1;
        if (edge) ring += std::fabs(now - was), ++ring_n;
      }
    EXPECT_GT(darkest, 0.45f) << "a piece of the wire was copied into the sky";
    EXPECT_LT(ring / ring_n, 0.01) << "the hole's edge shows a step";
  }
}

}  // namespace
