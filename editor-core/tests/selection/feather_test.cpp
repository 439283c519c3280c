#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "selection/feather.h"
#include "selection/shape_fixture.h"

namespace {

std::vector<float> as_floats(const RasterU16& r) {
  std::vector<float> out;
  for (uint16_t v : samples_of(r)) out.push_back(unorm16(v));
  return out;
}

}  // namespace

TEST(Feather, ReductionFactor) {
  const struct {
    float w;
    uint64_t K;
  } cases[] = {{0.3f, 1}, {31.9f, 1}, {32.0f, 2}, {100.0f, 6}, {511.0f, 31}, {512.0f, 32}, {1e9f, 32},
               {-5.0f, 1}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  for (const auto& c : cases) EXPECT_EQ(feather_reduction(c.w), c.K) << c.w;
}

TEST(Feather, FilterEdgeCases) {
  std::vector<float> none(12, 0.2f), all(12, 0.8f);
  // Outward without an inside cell is all 0, Inward without an outside cell all 1: both keep the input.
  for (float v : feather_filter(none, 4, 3, 6, FeatherSide::Outward)) EXPECT_EQ(v, 0.0f);
  for (float v : feather_filter(all, 4, 3, 6, FeatherSide::Inward)) EXPECT_EQ(v, 1.0f);
  std::vector<float> keep = none;
  feather_plane(keep, 4, 3, 6, FeatherSide::Outward);
  EXPECT_EQ(keep, none);
  // A Centered width under 0.8 is not blurred; under 0.5 nothing runs at all.
  std::vector<float> step{0, 0, 1, 1};
  EXPECT_EQ(feather_filter(step, 4, 1, 0.7f, FeatherSide::Centered), step);
  std::vector<float> same = step;
  feather_plane(same, 4, 1, 0.4f, FeatherSide::Outward);
  EXPECT_EQ(same, step);
  feather_plane(same, 0, 0, 8, FeatherSide::Outward);  // zero-size planes do nothing
  std::vector<float> short_plane{1, 0};
  feather_plane(short_plane, 4, 4, 8, FeatherSide::Centered);
  EXPECT_EQ(short_plane, (std::vector<float>{1, 0}));
}

// Before its blur the band is a ramp on the distance d to the other side, clamped to 0..1: Outward 1 + w / 2 - d,
// Inward d - w / 2. A width of 0.7 is too narrow to be blurred, so the ramp itself comes out.
TEST(Feather, TheBandRampsOnTheDistanceAndClampsAtBothEnds) {
  const std::vector<float> step{1, 1, 0, 0, 0, 0};
  const struct {
    FeatherSide side;
    std::vector<float> band;
  } cases[] = {
      {FeatherSide::Outward, {1, 1, 0.35f, 0, 0, 0}},
      {FeatherSide::Inward, {1, 0.65f, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const std::vector<float> band = feather_filter(step, 6, 1, 0.7f, c.side);
    ASSERT_EQ(band.size(), c.band.size());
    for (size_t i = 0; i < band.size(); ++i) EXPECT_NEAR(band[i], c.band[i], 1e-6f) << int(c.side) << " at " << i;
  }
}

TEST(Feather, UnderHalfAPixelPaintsTheInnerShape) {
  const Shape inner = ellipse_shape(13.3f, 20.6f, 290.2f, 270.9f);
  for (FeatherSide side : {FeatherSide::Outward, FeatherSide::Centered, FeatherSide::Inward})
    EXPECT_EQ(samples_of(Shape::rasterize(Shape::feather(inner, 0.4f, side), 300, 280, 1.0f)),
              samples_of(Shape::rasterize(inner, 300, 280, 1.0f)));
}

// The narrow band is made tile by tile over windows; it must match feathering the whole plane at once, on every
// side, with no seam where an edge lies in a neighbouring tile.
TEST(Feather, NarrowBandMatchesTheWholePlaneAcrossTileBorders) {
  const uint64_t W = 600, H = 540;
  const Shape inners[] = {rect_shape(20.5f, 30.25f, 258, 500), ellipse_shape(40, 250.5f, 520, 530),
                          polygon_shape({{250, 10}, {590, 262}, {262, 530}, {5, 250}})};
  for (const Shape& inner : inners)
    for (FeatherSide side : {FeatherSide::Outward, FeatherSide::Centered, FeatherSide::Inward})
      for (float w : {3.0f, 12.0f, 31.0f}) {
        SCOPED_TRACE(::testing::Message() << "side " << int(side) << " width " << w);
        std::vector<float> whole = as_floats(Shape::rasterize(inner, W, H, 1.0f));
        feather_plane(whole, W, H, w, side);
        RasterU16 tiled = Shape::rasterize(Shape::feather(inner, w, side), W, H, 1.0f);
        int worst = 0;
        uint64_t wx = 0, wy = 0;
        for (uint64_t y = 0; y < H; ++y)
          for (uint64_t x = 0; x < W; ++x) {
            const int d = std::abs(int(tiled.pixel_at(x, y)) - int(quantize16(whole[y * W + x])));
            if (d > worst) worst = d, wx = x, wy = y;
          }
        EXPECT_LE(worst, 1) << "worst at " << wx << "," << wy;
      }
}

TEST(Feather, WideBandRunsReducedAndStaysClose) {
  const uint64_t W = 700, H = 600;
  const Shape inner = rect_shape(150, 120, 550, 480);
  std::vector<float> whole = as_floats(Shape::rasterize(inner, W, H, 1.0f));
  feather_plane(whole, W, H, 64, FeatherSide::Outward);
  RasterU16 reduced = Shape::rasterize(Shape::feather(inner, 64, FeatherSide::Outward), W, H, 1.0f);
  double err = 0;
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) err += std::fabs(unorm16(reduced.pixel_at(x, y)) - whole[y * W + x]);
  EXPECT_LT(err / double(W * H), 0.01);  // K = 4: a bilinear approximation of the same band
  EXPECT_EQ(reduced.pixel_at(350, 300), 65535);
  EXPECT_EQ(reduced.pixel_at(5, 5), 0);
  EXPECT_GT(reduced.pixel_at(150 - 20, 300), 40000);  // Outward keeps the inside whole and grows past it
}

TEST(Feather, InvertedInnerAndInvertedFeather) {
  const Shape hole = rect_shape(100, 100, 200, 200, true);
  RasterU16 outward = Shape::rasterize(Shape::feather(hole, 8, FeatherSide::Outward), 400, 400, 1.0f);
  EXPECT_EQ(outward.pixel_at(10, 10), 65535);   // beyond the band rectangle: the complement is selected
  EXPECT_EQ(outward.pixel_at(390, 390), 65535);
  EXPECT_EQ(outward.pixel_at(150, 150), 0);
  EXPECT_GT(outward.pixel_at(198, 150), 0);     // the soft edge grows into the rectangle
  EXPECT_EQ(outward.pixel_at(205, 150), 65535);

  Shape both = Shape::feather(hole, 8, FeatherSide::Outward);
  both.invert = true;
  RasterU16 cancel = Shape::rasterize(both, 400, 400, 1.0f);
  EXPECT_EQ(cancel.pixel_at(10, 10), 0);
  EXPECT_EQ(cancel.pixel_at(150, 150), 65535);
  for (uint64_t y = 0; y < 400; y += 7)
    for (uint64_t x = 0; x < 400; x += 7) EXPECT_EQ(cancel.pixel_at(x, y) + outward.pixel_at(x, y), 65535);

  // Subtracting a feather of an inverted shape clears everything outside its band.
  RasterU16 full = RasterU16::new_constant_plane(400, 400, 65535);
  paint_shape(full, Shape::feather(hole, 8, FeatherSide::Outward), 1.0f, true);
  EXPECT_EQ(full.pixel_at(10, 10), 0);
  EXPECT_EQ(full.pixel_at(150, 150), 65535);
}

TEST(Feather, AbsurdWidthsFinishAndStayInRange) {
  // Widths of 3.8e25 and infinity: the band is computed on a capped width instead of blurring for minutes.
  for (float w : {3.8e25f, std::numeric_limits<float>::infinity()})
    for (FeatherSide side : {FeatherSide::Outward, FeatherSide::Centered, FeatherSide::Inward}) {
      RasterU16 r = Shape::rasterize(Shape::feather(ellipse_shape(-28, -40, 90, 466), w, side), 128, 160, 1.0f);
      EXPECT_EQ(r.width, 128u);
      std::vector<float> v(64 * 48, 0.0f);
      for (size_t i = 0; i < 300; ++i) v[i * 7 % v.size()] = 1.0f;
      feather_plane(v, 64, 48, w, side);
      for (float x : v) ASSERT_TRUE(x >= 0.0f && x <= 1.0f);
    }
}
