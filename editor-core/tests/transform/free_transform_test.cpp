// The free transform: lifting by coverage, channel fill, opaque bounds, integer moves and the general path,
// masks, tile sharing and bad scales.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster/job.h"
#include "transform/free_transform.h"

namespace {

using namespace transform;

// Scale, offset and angle keep their defaults, which the tests rely on as the identity.
TransformParams at_pivot(float px, float py) {
  TransformParams t;
  t.pivot_x = px;
  t.pivot_y = py;
  return t;
}

TEST(FreeTransform, LiftingSplitsAlphaByCoverageAndSharesWholeTiles) {
  // With tiles of 256 pixels, 600 x 300 makes three columns and two rows, numbered row by row:
  // tile 2 starts at x = 512 and tile 4 lies below tile 1.
  const RasterRgba16 layer = RasterRgba16::filled_rgba16(600, 300, Rgba16{1000, 2000, 3000, 65535});
  // Tile 0 fully selected, tile 1 half covered (32768), the rest unselected.
  RasterU16 cov = RasterU16::new_constant_plane(600, 300, 0);
  for (uint64_t y = 0; y < 256; ++y)
    for (uint64_t x = 0; x < 512; ++x) cov.pixel_mut(x, y) = x < 256 ? 65535 : 32768;
  const auto [lifted, rest] = lift_selection(layer, cov);
  EXPECT_TRUE(lifted.tiles[0].same_buffer(layer.tiles[0])) << "a fully covered tile is lifted by sharing";
  EXPECT_EQ(rest.pixel_at(10, 10), Rgba16{});
  // The two alphas add up to the layer's own, 32768 + 32767 = 65535, while the colour stays
  // undivided because alpha is straight.
  EXPECT_EQ(lifted.pixel_at(300, 10), (Rgba16{1000, 2000, 3000, 32768}));
  EXPECT_EQ(rest.pixel_at(300, 10), (Rgba16{1000, 2000, 3000, 32767}));
  EXPECT_TRUE(rest.tiles[2].same_buffer(layer.tiles[2])) << "unselected tiles stay shared";
  EXPECT_EQ(lifted.pixel_at(580, 280), Rgba16{});

  // Put back unchanged (the identity takes the integer move): alpha (1 - c)^2 + c, 49151 for c = 32768.
  const RasterRgba16 back = resample_raster(lifted, opaque_bounds(lifted), rest, at_pivot(256, 128));
  // Laying one half over the other does not restore full opacity: about 0.5 + 0.5 * 0.5 = 0.75,
  // and 0.75 * 65535 gives 49151.
  EXPECT_EQ(back.pixel_at(300, 10), (Rgba16{1000, 2000, 3000, 49151}));
  EXPECT_EQ(back.pixel_at(10, 10), layer.pixel_at(10, 10));
  EXPECT_EQ(back.pixel_at(590, 290), layer.pixel_at(590, 290));
  EXPECT_TRUE(back.tiles[4].same_buffer(rest.tiles[4])) << "outside the content the rest stays shared";

  // A plane of another size lifts nothing.
  const auto [none, all] = lift_selection(layer, RasterU16::new_constant_plane(10, 10, 65535));
  // The bytes of a single tile for the whole raster mean that all six transparent tiles share one
  // buffer.
  EXPECT_EQ(none.distinct_tile_bytes(), Tile<Rgba16>::BYTES);
  EXPECT_EQ(none.pixel_at(0, 0), Rgba16{});
  EXPECT_TRUE(all.tiles[1].same_buffer(layer.tiles[1]));
}

TEST(FreeTransform, OpaqueBoundsAndChannelFill) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(600, 300, Rgba16{});
  // With nothing opaque enough the box is inverted, its minimum at the largest value and its
  // maximum at 0, so callers must test empty() before using the corners.
  EXPECT_EQ(opaque_bounds(r), (PixelRect{UINT64_MAX, UINT64_MAX, 0, 0}));
  r.pixel_mut(40, 30) = Rgba16{0, 0, 0, 128};  // 128 / 65535 is not above 0.5 / 255
  EXPECT_TRUE(opaque_bounds(r).empty());
  // The threshold 0.5 / 255 is 128.5 in 16 bits, so 129 is the first alpha that counts.
  r.pixel_mut(41, 31) = Rgba16{0, 0, 0, 129};
  r.pixel_mut(300, 260) = Rgba16{0, 0, 0, 65535};
  // The far corner is exclusive: the last pixel (300, 260) gives 301 and 261.
  EXPECT_EQ(opaque_bounds(r), (PixelRect{41, 31, 301, 261}));

  const RasterRgba16 base = RasterRgba16::filled_rgba16(600, 300, Rgba16{65535, 0, 10000, 30000});
  RasterU16 cov = RasterU16::new_constant_plane(600, 300, 0);
  cov.pixel_mut(5, 5) = 32768;
  cov.pixel_mut(6, 5) = 65535;
  // Blue has a target of 1 but its flag is off, so it must keep 10000. Alpha is never a target and
  // stays at 30000.
  const RasterRgba16 filled = prepare_tiles(base, &cov, {0.0f, 1.0f, 1.0f}, {true, true, false});
  EXPECT_EQ(filled.pixel_at(6, 5), (Rgba16{0, 65535, 10000, 30000}));
  // Half coverage mixes old and target values: red falls from 65535 to 32767 and green rises from
  // 0 to 32768.
  EXPECT_EQ(filled.pixel_at(5, 5), (Rgba16{32767, 32768, 10000, 30000}));
  EXPECT_EQ(filled.pixel_at(7, 5), base.pixel_at(7, 5));
  EXPECT_TRUE(filled.tiles[1].same_buffer(base.tiles[1])) << "a tile without coverage is shared";
  // A plane of another size counts as full coverage everywhere.
  const RasterU16 other = RasterU16::new_constant_plane(3, 3, 0);
  // The plane holds only zeros, yet red is fully replaced. This is the opposite of lift_selection,
  // which lifts nothing when the sizes differ.
  EXPECT_EQ(prepare_tiles(base, &other, {0, 0, 0}, {true, false, false}).pixel_at(500, 200),
            (Rgba16{0, 0, 10000, 30000}));
}

TEST(FreeTransform, IntegerMovesAndTheGeneralPath) {
  struct Case {
    const char* what;
    float ox, oy, sx, sy, angle;
    std::optional<std::pair<int64_t, int64_t>> move;
    uint64_t subsamples;
  } cases[] = {
      {"identity", 0, 0, 1, 1, 0, std::pair<int64_t, int64_t>{0, 0}, 1},
      {"near-whole offsets", 3.00005f, -2, 1, 1, 0, std::pair<int64_t, int64_t>{3, -2}, 1},
      {"half a pixel", 0.5f, 0, 1, 1, 0, std::nullopt, 1},
      {"scale 1.0001", 0, 0, 1.0001f, 1, 0, std::nullopt, 1},
      {"scale 0.999", 0, 0, 0.999f, 1, 0, std::nullopt, 2},
      {"scale 0.5", 0, 0, 0.5f, 0.5f, 0, std::nullopt, 2},
      {"scale 0.25", 0, 0, 0.25f, 1, 0, std::nullopt, 4},
      {"scale 0.1", 0, 0, 0.1f, 0.1f, 0, std::nullopt, 4},
      {"scale 3", 0, 0, 3, 3, 0, std::nullopt, 1},
      {"NaN offset", std::nanf(""), 0, 1, 1, 0, std::nullopt, 1},
      {"mirror", 0, 0, -1, 1, 0, std::nullopt, 1},
  };
  // A move is reported only for unscaled, unturned transforms with offsets close to whole numbers;
  // a NaN offset must give none, since it has no integer value. Shrinking raises the sample count:
  // 0.999 already takes 2, 0.25 on one axis alone takes 4, and 0.1 still takes 4. A mirror has
  // size 1, so it needs one sample but still no integer move.
  for (const Case& c : cases) {
    TransformParams t;
    t.offset_x = c.ox, t.offset_y = c.oy, t.scale_x = c.sx, t.scale_y = c.sy, t.angle = c.angle;
    EXPECT_EQ(integer_move(t), c.move) << c.what;
    EXPECT_EQ(subsamples_per_axis(t), c.subsamples) << c.what;
  }

  const RasterRgba16 src = from_fn<Rgba16>(64, 64, Rgba16{}, [](uint64_t x, uint64_t y) {
    return x >= 10 && x < 20 && y < 8 ? Rgba16{uint16_t(x * 1000), uint16_t(y * 1000), 7, 65535} : Rgba16{};
  });
  const RasterRgba16 bg = RasterRgba16::filled_rgba16(64, 64, Rgba16{0, 0, 65535, 65535});
  const PixelRect content{10, 0, 20, 8};
  // A move by (3, -2): pixel (x, y) comes from (x - 3, y + 2).
  TransformParams move = at_pivot(15, 4);
  move.offset_x = 3.00005f, move.offset_y = -2;
  // Pixel (13, 0) comes from (10, 2), the content's first column. Pixel (12, 0) would come from
  // (9, 2), outside the content, so the background shows.
  const RasterRgba16 moved = resample_raster(src, content, bg, move);
  EXPECT_EQ(moved.pixel_at(13, 0), src.pixel_at(10, 2));
  EXPECT_EQ(moved.pixel_at(12, 0), bg.pixel_at(12, 0));
  // Mirrored about the pivot through the general path: column 10 lands on column 19.
  TransformParams mirror = at_pivot(15, 4);
  // The centre of column 10 is at 10.5 and mirrors to 2 * 15 - 10.5 = 19.5, the centre of column
  // 19, hence 29 - x below. Samples land on pixel centres, so the values must match exactly,
  // without blending.
  mirror.scale_x = -1;
  const RasterRgba16 flipped = resample_raster(src, content, bg, mirror);
  for (uint64_t y = 0; y < 8; ++y)
    for (uint64_t x = 10; x < 20; ++x) ASSERT_EQ(flipped.pixel_at(29 - x, y), src.pixel_at(x, y)) << x << "," << y;
}

TEST(FreeTransform, DestinationTilesOnlyAndBadScales) {
  const RasterRgba16 src = RasterRgba16::filled_rgba16(1024, 1024, Rgba16{500, 600, 700, 65535});
  const RasterRgba16 bg = from_fn<Rgba16>(1024, 1024, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x), uint16_t(y), 0, 65535};
  });
  TransformParams t = at_pivot(64, 64);
  t.scale_x = t.scale_y = 0.5f;
  t.angle = 15.0f * 3.14159265f / 180.0f;
  // The 128-pixel box shrinks to 64 and, turned by 15 degrees, reaches about 39 pixels either side
  // of (64, 64). That stays within tile 0, one of sixteen.
  const RasterRgba16 out = resample_raster(src, PixelRect{0, 0, 128, 128}, bg, t);
  EXPECT_EQ(out.pixel_at(64, 64), (Rgba16{500, 600, 700, 65535}));
  EXPECT_EQ(out.pixel_at(300, 300), bg.pixel_at(300, 300));
  size_t shared = 0;
  for (size_t i = 0; i < out.tiles.size(); ++i) shared += out.tiles[i].same_buffer(bg.tiles[i]);
  EXPECT_EQ(shared, out.tiles.size() - 1) << "only the tile under the destination is rendered";

  // Neither scale can be inverted, so the result must be the background's own buffers, not just
  // equal pixels.
  for (float bad : {0.0f, std::nanf("")}) {
    TransformParams b = at_pivot(64, 64);
    b.scale_x = bad;
    const RasterRgba16 r = resample_raster(src, PixelRect{0, 0, 128, 128}, bg, b);
    for (size_t i = 0; i < r.tiles.size(); ++i) EXPECT_TRUE(r.tiles[i].same_buffer(bg.tiles[i])) << bad;
  }
  TransformParams huge = at_pivot(64, 64);
  huge.scale_x = huge.scale_y = 1e30f;
  // Every output pixel maps back to practically the pivot itself. The destination's corners lie
  // near 6.4e31, beyond any 64-bit integer, so this also exercises the limiting of the box to the
  // image.
  const RasterRgba16 magnified = resample_raster(src, PixelRect{0, 0, 128, 128}, bg, huge);
  EXPECT_EQ(magnified.pixel_at(1000, 3), (Rgba16{500, 600, 700, 65535})) << "the pivot's colour everywhere";
  TransformParams gone = at_pivot(0, 0);
  // The content lands at x = 5000 and beyond, right of the 1024-pixel image, so no tile needs
  // rendering.
  gone.offset_x = 5000;
  const RasterRgba16 off = resample_raster(src, PixelRect{0, 0, 128, 128}, bg, gone);
  for (size_t i = 0; i < off.tiles.size(); ++i) EXPECT_TRUE(off.tiles[i].same_buffer(bg.tiles[i]));
}

// The mask is 0 throughout, so any 65535 in a result marks a pixel whose source lies outside the
// mask.
TEST(FreeTransform, MasksMoveRevealingOutside) {
  const RasterU16 mask = RasterU16::new_constant_plane(300, 200, 0);
  TransformParams move;
  move.offset_x = 10;
  const RasterU16 moved = apply_layer_transform(mask, move);
  // Column 9 would come from column -1 and reveals; column 10 comes from column 0 and keeps its 0.
  EXPECT_EQ(moved.pixel_at(9, 50), 65535);
  EXPECT_EQ(moved.pixel_at(10, 50), 0);
  TransformParams turn = at_pivot(150, 100);
  turn.angle = 0.5f;
  const RasterU16 turned = apply_layer_transform(mask, turn);
  // Turned by 0.5 radians about the centre, the corner's source falls outside the mask, while the
  // pivot maps to itself and stays 0.
  EXPECT_EQ(turned.pixel_at(0, 0), 65535);
  EXPECT_EQ(turned.pixel_at(150, 100), 0);
  TransformParams flat = turn;
  flat.scale_y = 0;
  EXPECT_EQ(apply_layer_transform(mask, flat).pixel_at(150, 100), 65535) << "no inverse: everything reveals";
  // The job is cancelled before the transform starts. The pivot, 0 in the finished turn, then
  // reads 65535: skipped work leaves the mask revealing rather than hiding.
  auto stopped = Job::create();
  stopped->cancel();
  const RasterU16 skipped = job::run(stopped, false, [&] { return apply_layer_transform(mask, turn); });
  EXPECT_EQ(skipped.pixel_at(150, 100), 65535);
}

}  // namespace
