// The bilinear samplers at pixel centres, borders, tile seams and far outside.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "transform/samplers.h"

namespace {

RasterU16 plane_with(uint64_t w, uint64_t h, std::initializer_list<std::tuple<uint64_t, uint64_t, uint16_t>> px) {
  RasterU16 p = RasterU16::new_constant_plane(w, h, 0);
  for (auto [x, y, v] : px) p.pixel_mut(x, y) = v;
  return p;
}

TEST(Samplers, PlaneAtCentresBordersAndOutside) {
  const RasterU16 p = plane_with(4, 3, {{0, 0, 40000}, {1, 0, 20000}, {0, 1, 10000}, {1, 1, 0}, {3, 2, 65535}});
  const float v00 = 40000 / 65535.0f, v10 = 20000 / 65535.0f, v01 = 10000 / 65535.0f;
  struct Case {
    const char* what;
    float x, y, outside, want;
  } cases[] = {
      {"centre of (0, 0) is exact", 0.5f, 0.5f, 1.0f, v00},
      {"centre of (3, 2) is exact", 3.5f, 2.5f, 0.0f, 1.0f},
      {"outer corner mixes a quarter pixel with the outside", 0.0f, 0.0f, 1.0f, 0.25f * v00 + 0.75f},
      {"half way between four pixels", 1.0f, 1.0f, 0.0f, 0.25f * (v00 + v10 + v01)},
      // floor, not truncation: x = 0.25 takes x0 = -1 with fx = 0.75.
      {"x0 is -1 below 0.5", 0.25f, 0.5f, 1.0f, 1.0f + 0.75f * (v00 - 1.0f)},
      {"more than a pixel outside", -1.6f, 1.5f, 0.3f, 0.3f},
      {"beyond the integer range", 1e30f, -1e30f, 0.7f, 0.7f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(sample_plane_bilinear(p, c.x, c.y, c.outside), c.want) << c.what;
  EXPECT_FLOAT_EQ(sample_plane_bilinear(RasterU16(), 0.5f, 0.5f, 0.4f), 0.4f) << "a plane without pixels";
}

TEST(Samplers, RgbaWeightsColourByAlphaAndFadesAtTheBorder) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(3, 3, Rgba16{30000, 20000, 10000, 65535});
  r.pixel_mut(2, 2) = Rgba16{65535, 65535, 65535, 0};  // transparent white lends no colour
  r.pixel_mut(1, 1) = Rgba16{1000, 2000, 3000, 32768};
  auto near = [](std::array<float, 4> got, std::array<float, 4> want, const char* what) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 2e-6f) << what << " channel " << k;
  };
  const std::array<float, 4> edge{30000 / 65535.0f, 20000 / 65535.0f, 10000 / 65535.0f, 1.0f};
  near(sample_rgba_bilinear(r, 0.5f, 0.5f), edge, "centre");
  near(sample_rgba_bilinear(r, 0.0f, 0.0f), {edge[0], edge[1], edge[2], 0.25f}, "outer corner: colour kept");
  near(sample_rgba_bilinear(r, 1.5f, 1.5f), {1000 / 65535.0f, 2000 / 65535.0f, 3000 / 65535.0f, 32768 / 65535.0f},
       "centre of a half-transparent pixel");
  // Between (1, 1) and (2, 2)'s row: the transparent neighbour adds nothing, so the colour stays the opaque one.
  near(sample_rgba_bilinear(r, 3.0f, 2.5f), {0, 0, 0, 0}, "between a transparent pixel and the outside");
  near(sample_rgba_bilinear(r, 2.5f, 2.5f), {0, 0, 0, 0}, "a transparent pixel's centre");
  near(sample_rgba_bilinear(r, 5.0f, 1.0f), {0, 0, 0, 0}, "far outside");
  near(sample_rgba_bilinear(r, std::nanf(""), 1.0f), {0, 0, 0, 0}, "NaN position");
  near(sample_rgba_bilinear(r, -1e30f, 1e30f), {0, 0, 0, 0}, "huge position");
  near(sample_rgba_bilinear(RasterRgba16(), 0.5f, 0.5f), {0, 0, 0, 0}, "raster without pixels");
}

TEST(Samplers, TileSeamsGiveTheSameResultAsInsideOneTile) {
  // The same 2 x 2 values placed across the seam (255..256 both ways) and inside one tile (100..101).
  const Rgba16 q[4] = {{100, 2000, 30000, 65535}, {65535, 0, 9, 20000}, {7, 8, 9, 0}, {40000, 40000, 1, 50000}};
  RasterRgba16 r = RasterRgba16::filled_rgba16(600, 600, Rgba16{});
  RasterU16 p = RasterU16::new_constant_plane(600, 600, 0);
  for (uint64_t base : {uint64_t{100}, uint64_t{255}})
    for (int k = 0; k < 4; ++k) {
      r.pixel_mut(base + k % 2, base + k / 2) = q[k];
      p.pixel_mut(base + k % 2, base + k / 2) = q[k].r;
    }
  // Fractions exact in float, so both positions carry the same fraction.
  for (float fx : {0.125f, 0.5f, 0.875f})
    for (float fy : {0.25f, 0.75f}) {
      const auto in_tile = sample_rgba_bilinear(r, 100.5f + fx, 100.5f + fy);
      const auto seam = sample_rgba_bilinear(r, 255.5f + fx, 255.5f + fy);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(in_tile[k], seam[k]) << fx << "," << fy;
      EXPECT_EQ(sample_plane_bilinear(p, 100.5f + fx, 100.5f + fy, 0), sample_plane_bilinear(p, 255.5f + fx, 255.5f + fy, 0));
    }
  // The last row and column of the raster (no right or lower neighbour inside) go the slow way and fade.
  r.pixel_mut(599, 300) = Rgba16{5, 6, 7, 65535};
  EXPECT_FLOAT_EQ(sample_rgba_bilinear(r, 600.0f, 300.5f)[3], 0.5f);
  EXPECT_FLOAT_EQ(sample_rgba_bilinear(r, 600.0f, 300.5f)[0], 5 / 65535.0f);
}

}  // namespace
