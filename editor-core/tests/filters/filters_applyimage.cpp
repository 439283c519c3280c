/*
 * Runs the tiled apply-image functions on small rasters and checks chosen pixels against the
 * one-pixel rule or known values, for a colour layer, a mask, and a mask under a cancelled job.
 */
#include <gtest/gtest.h>

#include "filters/filters.h"

namespace {

std::array<float, 4> unit(Rgba16 p) { return {unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)}; }

TEST(ApplyImageTiles, LayerPixelsFollowThePixelRule) {
  RasterRgba16 target = from_fn<Rgba16>(300, 20, Rgba16{}, [](uint64_t x, uint64_t y) {
    // The largest products, 299 * 200 = 59800 and 19 * 3000 = 57000, fit 16 bits, so neither
    // gradient wraps.
    return Rgba16{uint16_t(x * 200), uint16_t(y * 3000), 40000, 65535};
  });
  RasterRgba16 source = RasterRgba16::filled_rgba16(300, 20, {20000, 50000, 1000, 65535});
  ApplyImageParams p;
  p.blend = 2;  // Multiply
  p.opacity = 0.5f;
  RasterRgba16 out = apply_image_tiles_rgba16(target, source, p);
  for (auto [x, y] : {std::pair<uint64_t, uint64_t>{0, 0}, {299, 19}, {257, 7}}) {
    std::array<float, 4> want;
    adjust::apply_image_pixel(want, p, unit(target.pixel_at(x, y)), unit(source.pixel_at(x, y)));
    const Rgba16 got = out.pixel_at(x, y);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], quantize16(want[c])) << x << "," << y << " channel " << c;
  }
  // Tile 1 starts at column 256, so its sample 255 is column 511 of row 0, past the width of 300.
  EXPECT_EQ(out.tiles[1][255], Rgba16{}) << "outside the image: the fill";
}

TEST(ApplyImageTiles, MaskIsTheLuminanceOfTheGrayBlend) {
  RasterU16 mask = RasterU16::new_constant_plane(10, 10, 30000);
  RasterRgba16 source = RasterRgba16::filled_rgba16(10, 10, {65535, 0, 0, 65535});
  ApplyImageParams normal;  // Normal, full opacity: the source replaces the gray
  RasterU16 out = apply_image_tiles_mask(mask, source, normal);
  EXPECT_EQ(out.pixel_at(4, 4), quantize16(0.3f));
  // A gray result comes back as itself up to rounding.
  RasterRgba16 gray = RasterRgba16::filled_rgba16(10, 10, {30000, 30000, 30000, 65535});
  EXPECT_NEAR(apply_image_tiles_mask(mask, gray, normal).pixel_at(0, 0), 30000, 1);

  auto j = Job::create();
  j->cancel();
  // Cancelled before it starts, the work leaves the fill argument 77 instead of the red luminance,
  // about 19660.
  RasterU16 stopped = job::run(j, false, [&] { return apply_image_tiles_mask(mask, source, normal, 77); });
  EXPECT_EQ(stopped.pixel_at(3, 3), 77);
}

}  // namespace
