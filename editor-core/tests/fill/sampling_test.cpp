// The fill's planes: bounds, the chamfer distance, the sampling band's width, painted strokes and the Remove
// stroke plane.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "heal/polyline.h"
#include "fill/remove_plane.h"
#include "fill/sampling.h"
#include "raster/region_edits.h"

namespace {

using namespace fill;

RasterU16 plane_with_rect(uint64_t w, uint64_t h, PixelRect r, uint16_t v = 65535) {
  RasterU16 p = RasterU16::new_constant_plane(w, h, 0);
  for (uint64_t y = r.y0; y < r.y1; ++y)
    for (uint64_t x = r.x0; x < r.x1; ++x) p.pixel_mut(x, y) = v;
  return p;
}

// The largest chamfer distance from the hole among the band's pixels, and whether the hole stays out of it.
float band_reach(const RasterU16& hole, const RasterU16& band, bool& hole_in_band) {
  const PixelRect b = *mask_bounds(band);
  std::vector<uint8_t> grid(band.width * band.height);
  for (uint64_t y = 0; y < band.height; ++y)
    for (uint64_t x = 0; x < band.width; ++x) grid[y * band.width + x] = hole.pixel_at(x, y) ? 1 : 0;
  const std::vector<float> d = chamfer_distance(grid, band.width, band.height);
  float reach = 0.0f;
  hole_in_band = false;
  for (uint64_t y = b.y0; y < b.y1; ++y)
    for (uint64_t x = b.x0; x < b.x1; ++x)
      if (band.pixel_at(x, y)) {
        reach = std::max(reach, d[y * band.width + x]);
        if (hole.pixel_at(x, y)) hole_in_band = true;
      }
  return reach;
}

TEST(FillPlanes, BoundsAndChamferDistance) {
  EXPECT_EQ(mask_bounds(plane_with_rect(300, 300, {0, 0, 1, 1})), (PixelRect{0, 0, 1, 1}));
  EXPECT_EQ(mask_bounds(plane_with_rect(600, 300, {255, 10, 300, 290}, 1)), (PixelRect{255, 10, 300, 290}));
  EXPECT_FALSE(mask_bounds(RasterU16::new_constant_plane(300, 300, 0)));
  // Edge steps cost 1, corner steps 1.4142135; without seeds everything stays at the largest float.
  std::vector<uint8_t> g(5 * 5, 0);
  g[0] = 1;
  const std::vector<float> d = chamfer_distance(g, 5, 5);
  EXPECT_FLOAT_EQ(d[4], 4.0f);
  EXPECT_FLOAT_EQ(d[2 * 5 + 2], 2.0f * 1.4142135f);
  EXPECT_FLOAT_EQ(d[1 * 5 + 3], 1.4142135f + 2.0f);
  const std::vector<float> none = chamfer_distance(std::vector<uint8_t>(6, 0), 3, 2);
  for (float v : none) EXPECT_EQ(v, FMAX);
  EXPECT_TRUE(chamfer_distance({}, 0, 7).empty());
}

TEST(FillPlanes, SamplingBandWidthFollowsTheHole) {
  struct Case {
    PixelRect hole;
    float scale, width;
  } cases[] = {
      {{300, 300, 301, 301}, 1.0f, 24.0f},    // maxdist 1, L 1: the floor of 24
      {{250, 250, 350, 350}, 1.0f, 158.0f},   // maxdist 50, L 100: 8 + 150
      {{100, 298, 1100, 302}, 1.0f, 258.0f},  // maxdist 2, L 1000: 8 + 250
      {{300, 300, 301, 301}, 0.25f, 6.0f},    // the floor scales with s
  };
  for (const Case& c : cases) {
    const RasterU16 hole = plane_with_rect(1400, 700, c.hole);
    const std::optional<RasterU16> band = auto_sampling_area(hole, c.scale);
    ASSERT_TRUE(band);
    bool hole_in_band = true;
    const float reach = band_reach(hole, *band, hole_in_band);
    EXPECT_FALSE(hole_in_band);
    EXPECT_LE(reach, c.width) << c.width;
    EXPECT_GT(reach, c.width - 1.5f) << c.width;
  }
  // A hole covering the whole image leaves no band; an empty hole gives an empty plane; a bad scale nothing.
  EXPECT_FALSE(mask_bounds(*auto_sampling_area(RasterU16::new_constant_plane(90, 40, 65535), 1.0f)));
  EXPECT_FALSE(mask_bounds(*auto_sampling_area(RasterU16::new_constant_plane(90, 40, 0), 1.0f)));
  const RasterU16 dot = plane_with_rect(90, 40, {5, 5, 6, 6});
  EXPECT_FALSE(auto_sampling_area(dot, -1.0f));
  EXPECT_FALSE(auto_sampling_area(dot, std::numeric_limits<float>::quiet_NaN()));
}

TEST(FillPlanes, PaintedStrokesAddAndTakeAwayInOrder) {
  RasterU16 plane = RasterU16::new_constant_plane(600, 300, 0);
  paint_sampling_strokes(plane, {{{{300.0f, 100.0f}}, 10.0f, false}}, 1.0f);
  EXPECT_EQ(plane.pixel_at(300, 100), 65535);
  EXPECT_EQ(plane.pixel_at(309, 100), 65535);  // centre 309.5: 9.5 from (300, 100)
  EXPECT_EQ(plane.pixel_at(310, 100), 0);
  EXPECT_EQ(mask_bounds(plane), (PixelRect{290, 90, 310, 110}));
  // Adding then taking away the same disc leaves it cleared; a stroke off the plane changes nothing.
  paint_sampling_strokes(plane,
                         {{{{300.0f, 100.0f}}, 10.0f, true}, {{{-50.0f, -50.0f}}, 5.0f, false}, {{}, 5.0f, false}},
                         1.0f);
  EXPECT_FALSE(mask_bounds(plane));
  // A tiny radius still paints discs of radius 0.5 spaced 0.5 apart; coordinates scale with s.
  paint_sampling_strokes(plane, {{{{20.0f, 20.0f}, {40.0f, 20.0f}}, 0.2f, false}}, 0.5f);
  EXPECT_EQ(mask_bounds(plane), (PixelRect{10, 9, 20, 11}));
  // Points that are not numbers are left out rather than painted anywhere.
  paint_sampling_strokes(plane, {{{{std::nanf(""), 5.0f}}, 3.0f, false}}, 1.0f);
  EXPECT_EQ(mask_bounds(plane), (PixelRect{10, 9, 20, 11}));
}

TEST(FillPlanes, RemoveStrokeHasASoftRimAndFollowsTheSelection) {
  const std::optional<RemovePlane> one = remove_stroke_plane({{100.0f, 100.0f}}, 20.0f, 400, 300, nullptr);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->bounds, (PixelRect{90, 90, 110, 110}));
  EXPECT_EQ(one->plane.pixel_at(100, 100), 65535);
  EXPECT_EQ(one->plane.pixel_at(108, 100), 65535);  // 8.5 from the centre, inside 9.9
  // Between 9.9 and 10 the coverage falls smoothly: (109.5 - 100) / 10 = 0.95 is still full, the corner pixel
  // at 9.9..10 is partial.
  const float u = std::sqrt(2.0f * 6.5f * 6.5f + 0.0f) / 10.0f;  // pixel (106, 106): 9.19 from the centre
  EXPECT_LT(u, 0.99f);
  EXPECT_EQ(one->plane.pixel_at(106, 106), 65535);
  const uint16_t rim = one->plane.pixel_at(107, 106);  // sqrt(7.5² + 6.5²) = 9.925, u = 0.9925
  const float t = (std::sqrt(7.5f * 7.5f + 6.5f * 6.5f) / 10.0f - 0.99f) / 0.01f;
  EXPECT_NEAR(rim, (1.0f - (3.0f - 2.0f * t) * t * t) * 65535.0f, 40.0f);
  EXPECT_GT(rim, 50000);
  EXPECT_EQ(one->plane.pixel_at(110, 100), 0);

  RasterU16 sel = plane_with_rect(400, 300, {0, 0, 100, 300}, 32768);
  const std::optional<RemovePlane> half = remove_stroke_plane({{100.0f, 100.0f}}, 20.0f, 400, 300, &sel);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->plane.pixel_at(99, 100), 32768);
  EXPECT_EQ(half->plane.pixel_at(100, 100), 0);
  EXPECT_EQ(half->bounds, (PixelRect{90, 90, 100, 110}));
  // Entirely outside the selection, outside the document, or with points that are not numbers: nothing.
  EXPECT_FALSE(remove_stroke_plane({{300.0f, 100.0f}}, 20.0f, 400, 300, &sel));
  EXPECT_FALSE(remove_stroke_plane({{-100.0f, -100.0f}}, 20.0f, 400, 300, nullptr));
  EXPECT_FALSE(remove_stroke_plane({{std::nanf(""), 1.0f}}, 20.0f, 400, 300, nullptr));
  EXPECT_FALSE(remove_stroke_plane({}, 20.0f, 400, 300, nullptr));
  EXPECT_FALSE(remove_stroke_plane({{5.0f, 5.0f}}, std::numeric_limits<float>::infinity(), 400, 300, nullptr));
}

TEST(FillPlanes, PolylineKeepsEveryPointAndACompositeRegionConverts) {
  const auto pts = resample_polyline(std::vector<Point2>{{0, 0}, {3, 0}, {3, 0}}, 1.0f);
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts[1], (std::array<float, 2>{1, 0}));
  EXPECT_EQ(pts[3], (std::array<float, 2>{3, 0}));
  EXPECT_EQ(pts[4], (std::array<float, 2>{3, 0})) << "a zero-length segment gives its end again";
  EXPECT_EQ(resample_polyline(std::vector<Point2>{{2, 2}}, 0.5f).size(), 1u);

  // A composite placed into a layer over a rectangle: clamped and rounded to 16 bits, the rest left as it was.
  const Rgba16 outside{1, 2, 3, 4};
  RasterRgbaF32 comp = RasterRgbaF32::filled_rgba_f32(20, 10, RgbaF32{0.5f, 1.5f, -1.0f, 1.0f});
  const RasterRgba16 target = rgba16_from_region(600, 300, Rgba16{}, {300, 100, 330, 110}, comp, 300, 100, outside);
  EXPECT_EQ(target.pixel_at(305, 105), (Rgba16{32768, 65535, 0, 65535}));
  EXPECT_EQ(target.pixel_at(299, 105), Rgba16{});
  EXPECT_EQ(target.pixel_at(325, 105), outside) << "past the composite's edge";
}

}  // namespace
