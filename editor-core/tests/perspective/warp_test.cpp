// Homography warps of rasters: exact identities and shifts, supersampling chosen per footprint, points behind
// the camera, partial edge tiles and a stopped job.
#include <gtest/gtest.h>

#include "perspective/warp.h"
#include "raster/job.h"

namespace {

RasterRgba16 pattern(uint64_t w, uint64_t h) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    const uint16_t a = (x + y) % 7 == 0 ? 0 : uint16_t(20000 + x * 50);
    return Rgba16{uint16_t(x * 200), uint16_t(y * 300), 4321, a};
  });
}

RasterU16 plane_pattern(uint64_t w, uint64_t h) {
  return from_fn<uint16_t>(w, h, uint16_t{0}, [](uint64_t x, uint64_t y) { return uint16_t(x * 97 + y * 13); });
}

TEST(HomographyWarp, IdentityAndWholePixelShifts) {
  const RasterRgba16 src = pattern(300, 270);
  const RasterU16 plane = plane_pattern(300, 270);
  const RasterRgba16 same = warp_rgba_homography(src, IDENTITY_HOMOGRAPHY);
  const RasterU16 same_plane = warp_plane_homography(plane, IDENTITY_HOMOGRAPHY, 65535, 1.0f);
  for (uint64_t y = 0; y < 270; ++y)
    for (uint64_t x = 0; x < 300; ++x) {
      const Rgba16 p = src.pixel_at(x, y);
      ASSERT_EQ(same.pixel_at(x, y), p.a == 0 ? Rgba16{} : p) << x << "," << y;
      ASSERT_EQ(same_plane.pixel_at(x, y), plane.pixel_at(x, y));
    }
  // Output (x, y) reads source (x + 5, y - 3): the right five columns fall outside, as do the top three rows.
  const Homography shift{1, 0, 5, 0, 1, -3, 0, 0, 1};
  const RasterRgba16 moved = warp_rgba_homography(src, shift);
  const RasterU16 moved_plane = warp_plane_homography(plane, shift, 0, 0.25f);
  for (auto [x, y] : {std::pair<uint64_t, uint64_t>{0, 3}, {250, 100}, {294, 269}}) {
    const Rgba16 p = src.pixel_at(x + 5, y - 3);
    EXPECT_EQ(moved.pixel_at(x, y), p.a == 0 ? Rgba16{} : p);
    EXPECT_EQ(moved_plane.pixel_at(x, y), plane.pixel_at(x + 5, y - 3));
  }
  EXPECT_EQ(moved.pixel_at(295, 50), Rgba16{});
  EXPECT_EQ(moved_plane.pixel_at(296, 50), 16384) << "the outside value, quantised";
  EXPECT_EQ(moved_plane.pixel_at(10, 1), 16384);
}

TEST(HomographyWarp, SupersamplingFollowsTheFootprint) {
  // Columns with x mod 10 == 1 are white, the rest black; every row alike.
  const RasterU16 lines = from_fn<uint16_t>(600, 40, uint16_t{0}, [](uint64_t x, uint64_t) {
    return uint16_t(x % 10 == 1 ? 65535 : 0);
  });
  // Columns alternate black and white.
  const RasterU16 stripes = from_fn<uint16_t>(600, 40, uint16_t{0}, [](uint64_t x, uint64_t) {
    return uint16_t(x % 2 == 1 ? 65535 : 0);
  });
  struct Case {
    const char* what;
    const RasterU16* source;
    double scale;
    uint16_t want;  // output pixel (0, 0)
  } cases[] = {
      // One sample at the centre (1.5, ...): the white column itself.
      {"no reduction takes one sample", &stripes, 1.0, 0},
      // 3 x 3 sub-samples on the centres of columns 0, 1, 2: one third white.
      {"a third uses 3 x 3", &stripes, 3.0, 21845},
      // 4 x 4 sub-samples at 1.25, 3.75, 6.25, 8.75: only the first sees the white column, at 0.75.
      {"a tenth uses 4 x 4, never more", &lines, 10.0, 12288},
  };
  for (const Case& c : cases) {
    const Homography m{c.scale, 0, 0, 0, c.scale, 0, 0, 0, 1};
    EXPECT_EQ(warp_plane_homography(*c.source, m, 0, 0.0f).pixel_at(0, 1), c.want) << c.what;
  }
  // The RGBA average weights colour by alpha: white opaque and transparent black columns give white at 1/3.
  const RasterRgba16 rgba = from_fn<Rgba16>(600, 40, Rgba16{}, [](uint64_t x, uint64_t) {
    return x % 3 == 1 ? Rgba16{65535, 65535, 65535, 65535} : Rgba16{};
  });
  EXPECT_EQ(warp_rgba_homography(rgba, Homography{3, 0, 0, 0, 3, 0, 0, 0, 1}).pixel_at(0, 0),
            (Rgba16{65535, 65535, 65535, 21845}));
  // A supersampled pixel whose sub-samples are all transparent is transparent.
  EXPECT_EQ(warp_rgba_homography(RasterRgba16::filled_rgba16(600, 40, Rgba16{9, 9, 9, 0}),
                                 Homography{3, 0, 0, 0, 3, 0, 0, 0, 1})
                .pixel_at(5, 5),
            Rgba16{});
}

TEST(HomographyWarp, PointsBehindTheCameraTakeTheDefault) {
  const RasterU16 white = RasterU16::new_constant_plane(256, 256, 65535);
  // w' = 11 - x: pixel 10's right neighbour (centre 11.5) lies behind the camera, pixel 9's does not.
  const Homography falling{1, 0, 0, 0, 1, 0, -1, 0, 11};
  const RasterU16 a = warp_plane_homography(white, falling, 123, 1.0f);
  EXPECT_EQ(a.pixel_at(10, 0), 123);
  EXPECT_EQ(a.pixel_at(9, 0), 65535);
  EXPECT_EQ(warp_rgba_homography(RasterRgba16::filled_rgba16(256, 256, Rgba16{1, 2, 3, 65535}), falling).pixel_at(10, 0),
            Rgba16{});
  // w' = x - 10.3: pixel 10 is valid at its centre and neighbours, but its first column of 4 x 4 sub-samples
  // lies behind the camera and counts as the fill (0); the rest read white (outside counts as 1).
  const RasterU16 b = warp_plane_homography(white, Homography{1, 0, 0, 0, 1, 0, 1, 0, -10.3}, 0, 1.0f);
  EXPECT_EQ(b.pixel_at(10, 0), 49151);
}

TEST(HomographyWarp, EdgeTilesAndAStoppedJob) {
  const RasterRgba16 src = RasterRgba16::filled_rgba16(300, 10, Rgba16{7, 7, 7, 65535});
  const RasterRgba16 out = warp_rgba_homography(src, IDENTITY_HOMOGRAPHY);
  EXPECT_EQ(out.pixel_at(299, 9), (Rgba16{7, 7, 7, 65535}));
  EXPECT_EQ(out.tiles[1].data()[RasterRgba16::element_index(300 - 256, 0)], Rgba16{}) << "beyond the width";
  EXPECT_EQ(out.tiles[1].data()[RasterRgba16::element_index(0, 10)], Rgba16{}) << "beyond the height";

  auto stopped = Job::create();
  stopped->cancel();
  const RasterU16 plane = plane_pattern(600, 300);
  const auto [rgba, mask] = job::run(stopped, false, [&] {
    return std::pair{warp_rgba_homography(pattern(600, 300), IDENTITY_HOMOGRAPHY),
                     warp_plane_homography(plane, IDENTITY_HOMOGRAPHY, 65535, 1.0f)};
  });
  EXPECT_EQ(rgba.distinct_tile_bytes(), Tile<Rgba16>::BYTES) << "every tile still the transparent one";
  EXPECT_EQ(rgba.pixel_at(100, 100), Rgba16{});
  EXPECT_EQ(mask.pixel_at(599, 299), 65535);
}

}  // namespace
