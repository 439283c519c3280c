#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "raster/job.h"
#include "selection/matting_tiles.h"

namespace {

TEST(MattingTiles, AlphaRoundingTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float v;
    uint16_t want;
  } cases[] = {{1.0f, 65535}, {7.0f, 65535}, {0.0f, 0}, {-3.0f, 0}, {0.5f, 32768}, {nan, 0},
               {1.0f / 65535.0f, 1}, {std::numeric_limits<float>::infinity(), 65535}};
  RasterU16 plane = RasterU16::new_constant_plane(8, 1, 1234);
  std::vector<float> alpha;
  for (auto& c : cases) alpha.push_back(c.v);
  ASSERT_TRUE(alpha_rows_to_plane_par(plane, {0, 0, 8, 1}, alpha, {0, 0, 8}));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(plane.pixel_at(i, 0), cases[i].want) << i;
}

TEST(MattingTiles, OnlyTilesTheRectangleMeetsAreCopied) {
  const RasterU16 before = RasterU16::new_constant_plane(700, 600, 65535);
  // Distinct tiles in every slot, so "still shared" means "the very tile of the source".
  RasterU16 src = before;
  for (size_t t = 0; t < src.tiles.size(); ++t) src.tiles[t] = Tile<uint16_t>::filled(uint16_t(t));
  RasterU16 dest = src;
  // Region (300, 260)-(340, 300) lies inside tile (1, 1); the buffer has a wider stride than the rectangle.
  const RegionOrigin at{290, 250, 60};
  std::vector<float> alpha(60 * 60, 0.25f);
  ASSERT_TRUE(alpha_rows_to_plane_par(dest, {300, 260, 340, 300}, alpha, at));
  const size_t touched = 1 * dest.tiles_x + 1;
  for (size_t t = 0; t < dest.tiles.size(); ++t)
    EXPECT_EQ(dest.tiles[t].same_buffer(src.tiles[t]), t != touched) << t;
  EXPECT_EQ(dest.pixel_at(300, 260), 16384);
  EXPECT_EQ(dest.pixel_at(339, 299), 16384);
  EXPECT_EQ(dest.pixel_at(340, 299), uint16_t(touched));
  EXPECT_EQ(src.pixel_at(300, 260), uint16_t(touched));  // the source never changes under the copy
}

TEST(MattingTiles, ColoursLeaveAlphaAlone) {
  const std::vector<RgbF32> colours = {{-0.5f, 0.5f, 2.0f}, {0.25f, 1.0f, 0.0f}};
  RasterRgbaF32 f = RasterRgbaF32::filled_rgba_f32(300, 2, {0.1f, 0.1f, 0.1f, 0.7f});
  ASSERT_TRUE(rgb_rows_to_tiles_par(f, {256, 1, 258, 2}, colours, {256, 1, 2}));
  EXPECT_EQ(f.pixel_at(256, 1), (RgbaF32{-0.5f, 0.5f, 2.0f, 0.7f}));  // no clamp into floats
  EXPECT_EQ(f.pixel_at(257, 1), (RgbaF32{0.25f, 1.0f, 0.0f, 0.7f}));
  EXPECT_EQ(f.pixel_at(255, 1), (RgbaF32{0.1f, 0.1f, 0.1f, 0.7f}));
  RasterRgba16 q = RasterRgba16::filled_rgba16(300, 2, {1, 2, 3, 4000});
  ASSERT_TRUE(rgb_rows_to_tiles_par(q, {256, 1, 258, 2}, colours, {256, 1, 2}));
  EXPECT_EQ(q.pixel_at(256, 1), (Rgba16{0, 32768, 65535, 4000}));
  EXPECT_EQ(q.pixel_at(257, 1), (Rgba16{16384, 65535, 0, 4000}));
}

TEST(MattingTiles, RectangleClippedAndShortBuffersRefused) {
  RasterU16 plane = RasterU16::new_constant_plane(10, 10, 7);
  const RasterU16 orig = plane;
  // Reaches past the plane: only the part inside is written.
  std::vector<float> alpha(20 * 20, 1.0f);
  ASSERT_TRUE(alpha_rows_to_plane_par(plane, {5, 5, 25, 25}, alpha, {5, 5, 20}));
  EXPECT_EQ(plane.pixel_at(9, 9), 65535);
  EXPECT_EQ(plane.pixel_at(4, 9), 7);
  // A buffer too short for the rectangle writes nothing.
  RasterU16 p2 = orig;
  std::vector<float> short_alpha(10, 1.0f);
  EXPECT_FALSE(alpha_rows_to_plane_par(p2, {0, 0, 5, 5}, short_alpha, {0, 0, 5}));
  EXPECT_TRUE(p2.tiles[0].same_buffer(orig.tiles[0]));
  // A rectangle wholly outside changes nothing and is no error.
  EXPECT_TRUE(alpha_rows_to_plane_par(p2, {50, 50, 60, 60}, short_alpha, {50, 50, 10}));
  EXPECT_TRUE(p2.tiles[0].same_buffer(orig.tiles[0]));
}

TEST(MattingTiles, PreviewPlaneInsertsAlphaAndKeepsFillPastTheEdge) {
  const uint64_t w = 300, h = 20;
  RasterU16 cov = RasterU16::new_constant_plane(w, h, 65535);
  cov.pixel_mut(5, 5) = 0;
  RasterF32 dest = RasterF32::filled_f32(w, h, 0.0f);
  std::vector<float> alpha(4 * 3, 1.5f);  // unclamped in the preview
  ASSERT_TRUE(plane_u16_to_f32_tiles_par(dest, 0.0f, {10, 2, 14, 5}, alpha, 4, cov));
  EXPECT_EQ(dest.pixel_at(10, 2), 1.5f);
  EXPECT_EQ(dest.pixel_at(13, 4), 1.5f);
  EXPECT_EQ(dest.pixel_at(14, 4), 1.0f);
  EXPECT_EQ(dest.pixel_at(5, 5), 0.0f);
  // Past the width (300 is not a multiple of 256) and past the height the fill stays.
  const float* last = dest.tiles[1].data();
  EXPECT_EQ(last[0 * 256 + 43], 1.0f);
  EXPECT_EQ(last[0 * 256 + 44], 0.0f);
  EXPECT_EQ(last[25 * 256 + 0], 0.0f);
  // Sizes that differ are refused.
  RasterF32 other = RasterF32::filled_f32(w + 1, h, 0.0f);
  EXPECT_FALSE(plane_u16_to_f32_tiles_par(other, 0.0f, {10, 2, 14, 5}, alpha, 4, cov));
}

TEST(MattingTiles, StoppedJobLeavesPreviewTilesAsTheyWere) {
  RasterU16 cov = RasterU16::new_constant_plane(600, 10, 65535);
  RasterF32 dest = RasterF32::filled_f32(600, 10, 0.0f);
  const RasterF32 orig = dest;
  auto job = Job::create();
  job->cancel();
  std::vector<float> alpha(1, 0.5f);
  job::run(job, false, [&] {
    EXPECT_TRUE(plane_u16_to_f32_tiles_par(dest, 0.0f, {0, 0, 1, 1}, alpha, 1, cov));
    return 0;
  });
  for (size_t t = 0; t < dest.tiles.size(); ++t) EXPECT_TRUE(dest.tiles[t].same_buffer(orig.tiles[t]));
}

}  // namespace
