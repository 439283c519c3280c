// Quarter turns, crops, shifts and 8-bit rounding of rasters, against per-pixel references.
#include <gtest/gtest.h>

#include <set>

#include "raster/raster.h"
#include "raster/raster_geometry.h"

namespace {

// Red and green hold the coordinates exactly at the sizes used here, so no two pixels of a test
// image are equal and a misplaced one is noticed.
Rgba16 code(uint64_t x, uint64_t y) { return {uint16_t(x), uint16_t(y), uint16_t(x * 7 + y), 65535}; }

RasterRgba16 coded(uint64_t w, uint64_t h) { return from_fn<Rgba16>(w, h, Rgba16{}, code); }

// Tiles that share a buffer have the same identity and collapse to one entry in the set.
std::set<uint64_t> identities(const RasterRgba16& r) {
  std::set<uint64_t> s;
  for (const auto& t : r.tiles) s.insert(t.identity());
  return s;
}

TEST(RasterGeometry, QuarterTurnsMapEveryPixelAndShareNoTile) {
  // Sizes that cross tile edges in both directions and are not multiples of 256.
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{3, 2}, {300, 520}, {513, 257}}) {
    const RasterRgba16 src = coded(w, h);
    for (bool cw : {true, false}) {
      const RasterRgba16 r = rotated_quarter(src, cw);
      ASSERT_EQ(r.width, h);
      ASSERT_EQ(r.height, w);
      for (uint64_t y = 0; y < r.height; ++y)
        for (uint64_t x = 0; x < r.width; ++x) {
          // The result is h wide and w high, so the source column follows the result's y and the
          // source row its x. For 300 x 520 turned clockwise, result (0, 0) reads source (0, 519)
          // and result (519, 0) reads (0, 0).
          const Rgba16 want = cw ? code(y, h - 1 - x) : code(w - 1 - y, x);
          ASSERT_EQ(r.pixel_at(x, y), want) << w << "x" << h << " cw " << cw << " at " << x << "," << y;
        }
      for (uint64_t id : identities(r)) EXPECT_EQ(identities(src).count(id), 0u);
    }
  }
  // 3 x 2: clockwise the top-left is the source's bottom-left; counter-clockwise its top-right.
  const RasterRgba16 small = coded(3, 2);
  EXPECT_EQ(rotated_quarter(small, true).pixel_at(0, 0), code(0, 1));
  EXPECT_EQ(rotated_quarter(small, false).pixel_at(0, 0), code(2, 0));
}

TEST(RasterGeometry, StoppedTurnLeavesTilesAtTheFill) {
  auto job = Job::create();
  job->cancel();
  // The value 7 differs from the fill 65535, so a single copied sample would show.
  const RasterU16 plane = RasterU16::new_constant_plane(600, 300, 7);
  RasterU16 turned = job::run(job, false, [&] { return plane_rotated_quarter(plane, true); });
  // The size is already that of the turned raster, 300 x 600, even though the work was stopped.
  EXPECT_EQ(turned.width, 300u);
  EXPECT_EQ(turned.pixel_at(10, 10), 65535) << "masks and channels stay fully selected";
  RasterRgba16 px = job::run(job, false, [&] { return rotated_quarter(coded(600, 300), true); });
  EXPECT_EQ(px.pixel_at(10, 10), Rgba16{}) << "pixels stay transparent";
}

TEST(RasterGeometry, CropCopiesTheRectangleAndNeverReadsOutsideTheSource) {
  const RasterRgba16 src = coded(700, 300);
  // The arguments are left, top, right and bottom, the last two exclusive: 610 - 250 = 360 columns
  // and 290 - 10 = 280 rows. The left edge at 250 is no tile edge, so a row of one result tile is
  // gathered from two source tiles.
  const RasterRgba16 c = cropped(src, 250, 10, 610, 290);
  ASSERT_EQ(c.width, 360u);
  ASSERT_EQ(c.height, 280u);
  for (uint64_t y = 0; y < c.height; y += 7)
    for (uint64_t x = 0; x < c.width; x += 5) ASSERT_EQ(c.pixel_at(x, y), code(x + 250, y + 10));
  // A raster smaller than the rectangle (a plane of another size): the missing part is the fill.
  const RasterU16 small = RasterU16::new_constant_plane(100, 100, 3);
  // Only 50 x 50 pixels of the rectangle lie inside the plane. Result (49, 49) is the source's
  // last pixel (99, 99), while (50, 0) would be source column 100 and therefore gets the fill.
  const RasterU16 pc = plane_cropped(small, 50, 50, 400, 400);
  EXPECT_EQ(pc.width, 350u);
  EXPECT_EQ(pc.pixel_at(49, 49), 3);
  EXPECT_EQ(pc.pixel_at(50, 0), 65535);
  EXPECT_EQ(pc.pixel_at(300, 300), 65535);
}

// Result pixel x shows source pixel x - dx. With dx = 5 and dy = -3, columns 0..4 and rows
// 297..299 have no source and must be transparent.
TEST(RasterGeometry, ShiftMovesPixelsAndLeavesTransparentBehind) {
  const RasterRgba16 src = coded(600, 300);
  struct Case {
    int64_t dx, dy;
  };
  for (Case c : {Case{5, -3}, Case{-300, 40}, Case{0, 0}, Case{1000, 0}, Case{INT64_MIN, INT64_MAX}}) {
    const RasterRgba16 s = shifted(src, c.dx, c.dy);
    ASSERT_TRUE(s.same_size(src));
    for (uint64_t y = 0; y < 300; y += 13)
      for (uint64_t x = 0; x < 600; x += 11) {
        const int64_t sx = int64_t(x) - c.dx, sy = int64_t(y) - c.dy;
        const bool inside = c.dx > -600 && c.dx < 600 && c.dy > -300 && c.dy < 300 && sx >= 0 && sy >= 0 &&
                            sx < 600 && sy < 300;
        ASSERT_EQ(s.pixel_at(x, y), inside ? code(uint64_t(sx), uint64_t(sy)) : Rgba16{})
            << c.dx << "," << c.dy << " at " << x << "," << y;
      }
  }
  // Uniform tiles are shared after the shift: a far shift leaves one tile.
  EXPECT_EQ(shifted(src, 1000, 0).distinct_tile_bytes(), Tile<Rgba16>::BYTES);
}

// The 8-bit steps in 16 bits are multiples of 257, since 255 * 257 = 65535. A value goes to the
// nearest one: 128 / 257 is just under a half and falls to 0, 129 is just over and rises to 257,
// and 40000 / 257 is about 155.6, giving 156 * 257 = 40092.
TEST(RasterGeometry, EightBitPrecisionRoundsToMultiplesOf257AndKeepsTiles) {
  struct Case {
    uint16_t in, out;
  };
  for (Case c : {Case{65535, 65535}, Case{0, 0}, Case{257, 257}, Case{128, 0}, Case{129, 257}, Case{32896, 32896},
                 Case{40000, 40092}}) {
    const RasterU16 p = plane_to_8bit_precision(RasterU16::new_constant_plane(10, 10, c.in));
    EXPECT_EQ(p.pixel_at(3, 3), c.out) << c.in;
  }
  // The left tile column holds multiples of 257 only, the rest does not. There 1000 goes to 4 *
  // 257 = 1028, 2 and 3 go to 0, and 129 to 257.
  RasterRgba16 mixed = from_fn<Rgba16>(600, 300, Rgba16{}, [](uint64_t x, uint64_t) {
    return x < 256 ? Rgba16{257, 514, 0, 65535} : Rgba16{1000, 2, 3, 129};
  });
  const RasterRgba16 once = to_8bit_precision(mixed);
  EXPECT_TRUE(once.tiles[0].same_buffer(mixed.tiles[0])) << "a tile already at 8-bit precision is kept";
  EXPECT_FALSE(once.tiles[1].same_buffer(mixed.tiles[1]));
  EXPECT_EQ(once.pixel_at(300, 0), (Rgba16{1028, 0, 0, 257}));
  const RasterRgba16 twice = to_8bit_precision(once);
  // The fingerprint follows buffers rather than samples, so equality here means that no tile was
  // replaced by an equal copy.
  EXPECT_EQ(twice.fingerprint(), once.fingerprint()) << "the second rounding changes no tile";
}

}  // namespace
