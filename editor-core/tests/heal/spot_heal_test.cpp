/*
 * Exercises spot healing on synthetic images whose correct result is known in advance. A test
 * paints an image from a colour formula, blots or lines over part of it, heals a copy along a
 * stroke, and compares the healed area with the same formula. Image and target start as equal
 * copies: the heal reads the first and writes the second, so a tile's identity shows whether it
 * was written. Refusals, the brush mask, cell sampling and stroke resampling are checked directly
 * on small inputs with hand-worked numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "heal/polyline.h"
#include "heal/sample_cells.h"
#include "heal/spot_heal.h"
#include "raster/job.h"

namespace {

// Clamping comes first because a formula may leave 0..1, and a value outside the range would wrap
// in the 16-bit cast. Rounding is to nearest: 0.5 gives 32767.5, stored as 32768.
uint16_t q(float v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

// `colour` returns three indexable floats on a 0..1 scale for a pixel's column and row. Alpha is
// always opaque, so a test can pass the same function to `worst_error` as the expected result.
template <class F>
RasterRgba16 image_of(uint64_t w, uint64_t h, F colour) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const auto c = colour(x, y);
      r.pixel_mut(x, y) = Rgba16{q(c[0]), q(c[1]), q(c[2]), 65535};
    }
  return r;
}

// Distance is measured from pixel centres and the edge is excluded. With centre (6, 6) and radius
// 2, the pixel (7, 6) is 1.58 away and is painted, while (7, 7) is 2.12 away and is not.
void blot(RasterRgba16& r, float cx, float cy, float radius) {
  for (uint64_t y = 0; y < r.height; ++y)
    for (uint64_t x = 0; x < r.width; ++x)
      if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) < radius) r.pixel_mut(x, y) = Rgba16{60000, 2000, 50000, 65535};
}

// The largest single channel error in the rectangle, on the 0..1 scale, so one bad pixel cannot
// hide in an average. Alpha is not compared. The rectangle must lie inside the image, and an empty
// one gives 0.
float worst_error(const RasterRgba16& got, PixelRect rect, auto&& want) {
  float worst = 0;
  for (uint64_t y = rect.y0; y < rect.y1; ++y)
    for (uint64_t x = rect.x0; x < rect.x1; ++x)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(got.pixel_at(x, y)[c] / 65535.0f - want(x, y)[c]));
  return worst;
}

TEST(SpotHeal, ASpotOnASmoothGradientHealsBackToIt) {
  const auto gradient = [](uint64_t x, uint64_t y) {
    return std::array<float, 3>{0.1f + 0.0025f * x, 0.2f + 0.003f * y, 0.7f - 0.001f * (x + y)};
  };
  RasterRgba16 image = image_of(300, 200, gradient);
  blot(image, 150, 100, 6);
  RasterRgba16 target = image;
  const std::vector<Point2> click = {{150, 100}};
  const auto result = spot_heal(target, image, click, 30, 0.5f, false, nullptr);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->offset);
  // r = 15, pad = 9: the rectangle reaches 24 pixels from the click.
  EXPECT_EQ(result->rect, (PixelRect{126, 76, 174, 124}));
  // The bound is about 0.0029, little more than the 0.0025 that red changes from one column to the
  // next. It covers the whole rectangle, so the margin around the dab is held to it too.
  EXPECT_LT(worst_error(target, result->rect, gradient), 3.0f / 1024);
}

TEST(SpotHeal, ASpotOnStripesHealsFromAnOffsetThatKeepsThePeriod) {
  const auto stripes = [](uint64_t x, uint64_t) {
    const float v = (x % 16) < 8 ? 0.75f : 0.25f;
    return std::array<float, 3>{v, 1.0f - v, 0.5f};
  };
  RasterRgba16 image = image_of(256, 192, stripes);
  blot(image, 120, 90, 7);
  RasterRgba16 target = image;
  const std::vector<Point2> stroke = {{118, 88}, {122, 92}};
  const auto result = spot_heal(target, image, stroke, 24, 0.6f, false, nullptr);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->offset);
  // The remainder of a negative number is negative in C++, so 16 is added before the second one:
  // -20 gives -4, then 12. Only dx is checked, since the stripes do not vary with y and any dy
  // fits them.
  EXPECT_EQ(((result->offset->dx % 16) + 16) % 16, 0) << result->offset->dx;
  EXPECT_LT(worst_error(target, result->rect, stripes), 2.0f / 1024);
}

TEST(SpotHeal, RefusedStrokesChangeNothing) {
  RasterRgba16 image = RasterRgba16::filled_rgba16(64, 64, Rgba16{5000, 6000, 7000, 65535});
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const RasterU16 outside = RasterU16::new_constant_plane(64, 64, 0);
  const RasterU16 wrong_size = RasterU16::new_constant_plane(63, 64, 65535);
  struct Case {
    const char* what;
    std::vector<Point2> stroke;
    float size, hardness;
    const RasterU16* selection;
  };
  // A radius of 200 leaves no pixel of the 64 x 64 image outside the brush. The point at -1e30 is
  // finite, so a test for NaN and infinity alone would let it through.
  const std::vector<Case> cases = {
      {"no point", {}, 10, 0.5f, nullptr},
      {"brush covering the whole image", {{32, 32}}, 400, 0.5f, nullptr},
      {"selection excluding the stroke", {{32, 32}}, 10, 0.5f, &outside},
      {"selection of another size", {{32, 32}}, 10, 0.5f, &wrong_size},
      {"NaN point", {{nan, 32}}, 10, 0.5f, nullptr},
      {"infinite point", {{32, 32}, {inf, 0}}, 10, 0.5f, nullptr},
      {"NaN size", {{32, 32}}, nan, 0.5f, nullptr},
      {"infinite hardness", {{32, 32}}, 10, inf, nullptr},
      {"far off the image", {{-1e30f, -1e30f}}, 10, 0.5f, nullptr},
  };
  for (const Case& c : cases) {
    RasterRgba16 target = image;
    EXPECT_FALSE(spot_heal(target, image, c.stroke, c.size, c.hardness, false, c.selection)) << c.what;
    // The image fits in one tile, so an unchanged identity of tile 0 means that no pixel was
    // written, not even with its old value.
    EXPECT_EQ(target.tiles[0].identity(), image.tiles[0].identity()) << c.what;
  }
  RasterRgba16 narrow = RasterRgba16::filled_rgba16(2, 64, Rgba16{});
  RasterRgba16 t2 = narrow;
  EXPECT_FALSE(spot_heal(t2, narrow, std::vector<Point2>{{1, 30}}, 2, 0.5f, false, nullptr));
}

TEST(SpotHeal, WithoutAnyUsableSourceTheAreaIsFilledFromItsBorder) {
  // A click in a 12 x 12 image: every candidate leaves the image, so the heal falls back to the membrane.
  const auto flat = [](uint64_t, uint64_t) { return std::array<float, 3>{0.4f, 0.4f, 0.4f}; };
  RasterRgba16 image = image_of(12, 12, flat);
  blot(image, 6, 6, 2);
  RasterRgba16 target = image;
  const auto result = spot_heal(target, image, std::vector<Point2>{{6, 6}}, 4, 0.9f, false, nullptr);
  ASSERT_TRUE(result);
  // The heal still succeeds here; an empty offset is how the result tells that no source was
  // copied.
  EXPECT_FALSE(result->offset);
  EXPECT_LT(worst_error(target, result->rect, flat), 1.0f / 1024);
}

// The mask takes the brush's radius, where `spot_heal` takes its diameter. The dab sits on the
// centre of pixel (10, 10), so column 17 is 7 away and column 18 is 8 away, exactly the radius.
TEST(SpotHeal, MaskFollowsHardnessAndSelection) {
  const std::vector<Point2> dab = {{10.5f, 10.5f}};
  const PixelRect rect{0, 0, 21, 21};
  const auto hard = spot_heal_mask(rect, dab, 8, 0.99f, nullptr);
  EXPECT_EQ(hard[10 * 21 + 10], 1.0f);
  EXPECT_EQ(hard[10 * 21 + 17], 1.0f);  // d = 7/8 inside the hard core
  EXPECT_EQ(hard[10 * 21 + 18], 0.0f);  // d = 1: nothing
  const auto soft = spot_heal_mask(rect, dab, 8, 0.0f, nullptr);
  // d = 0.5: t = 0.5, 1 - (3 - 1) * 0.25 = 0.5.
  EXPECT_NEAR(soft[10 * 21 + 14], 0.5f, 1e-6f);
  RasterU16 half = RasterU16::new_constant_plane(21, 21, 32768);
  const auto selected = spot_heal_mask(rect, dab, 8, 0.0f, &half);
  // The selection scales the brush weight instead of cutting it off: half selected, the weight of
  // 0.5 becomes about 0.25.
  EXPECT_NEAR(selected[10 * 21 + 14], 0.5f * 32768 / 65535.0f, 1e-6f);
}

TEST(SpotHeal, SameResultInlineAndOnThePool) {
  // The weights and tiles are computed in parallel; the result must not depend on where the loops ran.
  const auto texture = [](uint64_t x, uint64_t y) {
    return std::array<float, 3>{0.5f + 0.4f * std::sin(x * 0.3f) * std::cos(y * 0.2f), 0.3f + 0.001f * x, 0.6f};
  };
  RasterRgba16 image = image_of(400, 300, texture);
  blot(image, 200, 150, 20);
  const std::vector<Point2> stroke = {{190, 150}, {210, 150}};
  RasterRgba16 a = image;
  ASSERT_TRUE(spot_heal(a, image, stroke, 50, 0.3f, true, nullptr));
  RasterRgba16 b = image;
  // An ASSERT inside the lambda leaves only the lambda, so the comparison below still runs after a
  // failed heal.
  job::run(Job::create(), false, [&] { ASSERT_TRUE(spot_heal(b, image, stroke, 50, 0.3f, true, nullptr)); });
  // Equality is exact, with no tolerance, so even a different order of float sums that changes one
  // stored value fails.
  EXPECT_TRUE(a.to_vec() == b.to_vec());
  RasterRgba16 c = image;
  job::detail::run_body_on(1, Job::create(), false,
                           [&] { ASSERT_TRUE(spot_heal(c, image, stroke, 50, 0.3f, true, nullptr)); });
  EXPECT_TRUE(a.to_vec() == c.to_vec());
}

TEST(SpotHeal, OnALargeLayerOnlyTheTouchedTileIsCopied) {
  // 6000 x 4000 sharing one tile: a click inside tile (4, 3) makes that tile new and keeps every other shared.
  const RasterRgba16 image = RasterRgba16::filled_rgba16(6000, 4000, Rgba16{20000, 30000, 40000, 65535});
  RasterRgba16 target = image;
  // The brush spans columns 1130 to 1170 and rows 880 to 920, well inside a 256-pixel tile that
  // covers 1024 to 1280 and 768 to 1024.
  const auto result = spot_heal(target, image, std::vector<Point2>{{1150, 900}}, 40, 0.5f, false, nullptr);
  ASSERT_TRUE(result);
  size_t changed = 0;
  for (size_t i = 0; i < target.tiles.size(); ++i)
    if (target.tiles[i].identity() != image.tiles[i].identity()) {
      ++changed;
      EXPECT_EQ(i, 3 * target.tiles_x + 4);
    }
  EXPECT_EQ(changed, 1u);
}

TEST(SampleCells, EveryStrideThCellFromTheFirst) {
  std::vector<uint8_t> flags(30, 0);
  for (size_t i = 0; i < 30; i += 3) flags[i] = 1;  // 10 set cells
  // limit 4: stride 10 / 4 = 2, so the set cells numbered 0, 2, 4, 6, 8.
  const auto s = sample_cells(flags, 6, 1, 10, 4);
  // The limit sets the stride and is not a strict cap: 10 / 4 rounds down to 2, which yields five
  // cells for a limit of 4.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], (CellXY{0, 0}));
  EXPECT_EQ(s[1], (CellXY{0, 1}));  // cell 6
  // With a limit above the count the integer quotient is 0, yet each set cell must come back once.
  EXPECT_EQ(sample_cells(flags, 6, 1, 10, 100).size(), 10u);
}

TEST(ResamplePolyline, KeepsEveryPointAndSplitsSegments) {
  const std::vector<Point2> pts = {{0, 0}, {10, 0}, {10, 0}};
  const auto out = resample_polyline(pts, 4);
  // 10 / 4 -> 3 steps, then a zero-length segment gives its end point once more.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_FLOAT_EQ(out[1][0], 10.0f / 3);
  EXPECT_FLOAT_EQ(out[3][0], 10.0f);
  EXPECT_FLOAT_EQ(out[4][0], 10.0f);
  // A lone point has no segment to split and must survive, or a single click would give an empty
  // stroke.
  EXPECT_EQ(resample_polyline(std::vector<Point2>{{1, 2}}, 1).size(), 1u);
}

}  // namespace

namespace {

// A 2-pixel dark line across a smooth gradient, healed by a stroke drawn along part of it: the stroke's
// area must come back as the gradient, not as another stretch of the line.
struct LineCase {
  const char* name;
  Point2 from, to;                       // the stroke
  uint64_t lx0, ly0, lx1, ly1;           // the line's pixels, half-open
};

TEST(SpotHeal, AStrokeAlongAThinLineRemovesTheLine) {
  const auto gradient = [](uint64_t x, uint64_t y) {
    return std::array<float, 3>{0.3f + 0.001f * x, 0.4f + 0.001f * y, 0.6f - 0.0005f * (x + y)};
  };
  // The long lines run on past the stroke, so a source shifted along them would match the
  // surroundings well and paint the line back. In the third case the line ends 5 pixels beyond the
  // stroke's ends, within the brush radius of 6.
  const LineCase cases[] = {
      {"horizontal line through the image", {100, 151}, {300, 151}, 0, 150, 400, 152},
      {"vertical line through the image", {201, 60}, {201, 240}, 200, 0, 202, 300},
      {"line only where stroked", {100, 151}, {300, 151}, 95, 150, 305, 152},
      {"short stroke on a long line", {170, 151}, {230, 151}, 0, 150, 400, 152},
      {"short stroke on a long vertical line", {201, 120}, {201, 180}, 200, 0, 202, 300},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    RasterRgba16 image = image_of(400, 300, gradient);
    for (uint64_t y = c.ly0; y < c.ly1; ++y)
      for (uint64_t x = c.lx0; x < c.lx1; ++x) image.pixel_mut(x, y) = Rgba16{6000, 6000, 6000, 65535};
    RasterRgba16 target = image;
    const std::vector<Point2> stroke = {c.from, c.to};
    ASSERT_TRUE(spot_heal(target, image, stroke, 12, 0.5f, false, nullptr));
    // Residual contrast of the line along the stroke's middle, away from its rounded ends.
    const bool across = c.from[1] == c.to[1];
    float worst = 0;
    // The strokes are parallel to an axis, so one difference is 0 and the larger one is the
    // length: 200 or 60 pixels.
    const int len = static_cast<int>(std::max(std::fabs(c.to[0] - c.from[0]), std::fabs(c.to[1] - c.from[1])));
    for (int t = 8; t <= len - 8; ++t) {
      const uint64_t x = across ? static_cast<uint64_t>(c.from[0]) + t : c.lx0;
      const uint64_t y = across ? c.ly0 : static_cast<uint64_t>(c.from[1]) + t;
      // The line is two pixels thick, and `k` steps across it: over rows for a horizontal line,
      // over columns for a vertical one.
      for (uint64_t k = 0; k < 2; ++k) {
        const uint64_t px = across ? x : x + k, py = across ? y + k : y;
        const auto want = gradient(px, py);
        for (int ch = 0; ch < 3; ++ch)
          worst = std::max(worst, std::fabs(target.pixel_at(px, py)[ch] / 65535.0f - want[ch]));
      }
    }
    // A line left in place would fail by far: at (108, 150) red should be 0.408, while the line's
    // 6000 is about 0.092.
    EXPECT_LT(worst, 0.03f);
  }
}

}  // namespace
