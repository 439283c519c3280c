/*
 * Edits a rectangle or a masked area of a raster and checks the result on two levels: the sample
 * values of chosen pixels, and which 256 x 256 tiles still share a buffer with a copy taken before
 * the edit. Copying a raster shares its tiles, so that copy serves as an undo state, and an edit
 * has to unshare a tile before writing to it. Later tests build rasters by function, by region
 * copy and by mirroring, where tiles outside the written rectangle are expected to keep a common
 * fill buffer. Expected 16-bit values come from clamping to 0..1, scaling by 65535 and rounding,
 * so 0.5 becomes 32768.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "raster/raster.h"
#include "raster/sample_image.h"
#include "raster/region_edits.h"

namespace {

RasterF32 coverage(uint64_t w, uint64_t h, float a) { return RasterF32::filled_f32(w, h, a); }

// The last three arguments are the paint colour, here pure red. At opacity 0.5 over opaque blue
// both red and blue come to 32767.5 and round up to 32768, while alpha stays full. At opacity 0
// the pixel must come back exactly as it was.
TEST(RegionEdits, PaintRgba16IsSourceOverOnStraightPixels) {
  struct Case {
    Rgba16 before;
    float a;
    Rgba16 after;
  } cases[] = {
      {{0, 0, 0, 0}, 1.0f, {65535, 0, 0, 65535}},
      {{0, 0, 65535, 65535}, 0.5f, {32768, 0, 32768, 65535}},
      {{0, 0, 65535, 65535}, 0.0f, {0, 0, 65535, 65535}},
  };
  for (const Case& c : cases) {
    RasterRgba16 t = RasterRgba16::filled_rgba16(4, 4, c.before);
    paint_rgba16_through_coverage(t, {0, 0, 4, 4}, coverage(4, 4, 1.0f), c.a, nullptr, 1, 0, 0);
    EXPECT_EQ(t.pixel_at(1, 1), c.after) << c.a;
  }
}

// A 600 x 600 raster has 3 x 3 tiles, and columns 250..259 straddle the edge at 256, so tiles 0
// and 1 are met and tile 2 (from column 512) is not. Unsharing depends on the rectangle alone: the
// met tiles get their own buffers although opacity 0 leaves the samples equal.
TEST(RegionEdits, PaintUnsharesOverlappingTilesEvenAtZeroOpacity) {
  RasterRgba16 t = RasterRgba16::filled_rgba16(600, 600, {1, 2, 3, 4});
  RasterRgba16 undo = t;
  paint_rgba16_through_coverage(t, {250, 10, 260, 20}, coverage(600, 600, 1), 0.0f, nullptr, 1, 1, 1);
  EXPECT_FALSE(t.tiles[0].same_buffer(undo.tiles[0]));
  EXPECT_FALSE(t.tiles[1].same_buffer(undo.tiles[1]));
  EXPECT_TRUE(t.tiles[2].same_buffer(undo.tiles[2]));
  EXPECT_EQ(t.pixel_at(255, 15), (Rgba16{1, 2, 3, 4}));
}

TEST(RegionEdits, PaintPlaneWithMask) {
  RasterU16 t = RasterU16::new_constant_plane(8, 8, 0);
  // 0.25 * 65535 is 16383.75, which rounds to 16384.
  paint_plane_through_coverage(t, {0, 0, 8, 8}, coverage(8, 8, 1), 0.25f, nullptr, 1.0f);
  EXPECT_EQ(t.pixel_at(3, 3), 16384);
  RasterU16 mask = RasterU16::new_constant_plane(8, 8, 0);
  // One selected pixel in an otherwise zero mask: paint has to land there and leave its right-hand
  // neighbour at 0.
  mask.pixel_mut(2, 2) = 65535;
  RasterU16 u = RasterU16::new_constant_plane(8, 8, 0);
  paint_plane_through_coverage(u, {0, 0, 8, 8}, coverage(8, 8, 1), 1.0f, &mask, 1.0f);
  EXPECT_EQ(u.pixel_at(2, 2), 65535);
  EXPECT_EQ(u.pixel_at(3, 2), 0);
}

TEST(RegionEdits, EraseAndFillThroughMask) {
  RasterRgba16 px = RasterRgba16::filled_rgba16(300, 10, {10, 20, 30, 65535});
  RasterRgba16 undo = px;
  erase_through_mask(px, RasterU16::new_constant_plane(300, 10, 0));
  // Erasing through an all-zero mask must not even unshare the tiles; comparing buffers shows this
  // where comparing pixels could not.
  for (size_t i = 0; i < px.tiles.size(); ++i) EXPECT_TRUE(px.tiles[i].same_buffer(undo.tiles[i]));
  erase_through_mask(px, RasterU16::new_constant_plane(300, 10, 65535));
  // Erasing lowers alpha only. The colour stays under the now transparent pixel, which is why 10,
  // 20, 30 are still expected. Pixel (299, 9) is the last one of the image and lies in the second
  // tile.
  EXPECT_EQ(px.pixel_at(299, 9), (Rgba16{10, 20, 30, 0}));
  RasterRgba16 half = undo;
  // A mask value of 32768 removes that share of the alpha: 65535 - 32768 leaves 32767.
  erase_through_mask(half, RasterU16::new_constant_plane(300, 10, 32768));
  EXPECT_EQ(half.pixel_at(0, 0).a, 32767);
  RasterRgba16 other = undo;
  erase_through_mask(other, RasterU16::new_constant_plane(300, 11, 65535));
  EXPECT_EQ(other.pixel_at(0, 0).a, 65535) << "a mask of another size does nothing";

  RasterU16 plane = RasterU16::new_constant_plane(20, 20, 0);
  fill_plane_through_mask(plane, RasterU16::new_constant_plane(20, 20, 65535), 0.5f);
  EXPECT_EQ(plane.pixel_at(19, 19), 32768);
}

// A true flag marks a channel that keeps its edit; the others are taken back from the source. With
// only red active, 100 survives and green, blue and also alpha return to 2, 3, 4. With the three
// flags all set nothing is restored, so the edited alpha 400 stays too.
TEST(RegionEdits, RestoreChannelsKeepsOnlyActiveChannels) {
  RasterRgba16 src = RasterRgba16::filled_rgba16(600, 10, {1, 2, 3, 4});
  RasterRgba16 tgt = src;
  tgt.pixel_mut(5, 5) = {100, 200, 300, 400};
  restore_channels_from(tgt, src, {true, false, false}, {0, 0, 600, 10});
  EXPECT_EQ(tgt.pixel_at(5, 5), (Rgba16{100, 2, 3, 4}));
  // Only tile 0 was written. The restore rectangle covers the whole image, yet tile 1 already
  // shares the source's buffer and must go on doing so.
  EXPECT_TRUE(tgt.tiles[1].same_buffer(src.tiles[1])) << "untouched tiles stay shared";
  RasterRgba16 all = src;
  all.pixel_mut(5, 5) = {100, 200, 300, 400};
  restore_channels_from(all, src, {true, true, true}, {0, 0, 600, 10});
  EXPECT_EQ(all.pixel_at(5, 5), (Rgba16{100, 200, 300, 400}));
}

// A mask whose strongest sample is 131 counts as empty and gives no value, while 132 is enough.
// Right and bottom are exclusive, so the single pixel (10, 20) gives the bounds 10, 20, 11, 21.
TEST(RegionEdits, MaskBounds) {
  struct Case {
    uint16_t v;
    bool some;
  } cases[] = {{131, false}, {132, true}};
  for (const Case& c : cases) {
    RasterU16 p = RasterU16::new_constant_plane(300, 300, 0);
    p.pixel_mut(10, 20) = c.v;
    auto m = into_mask_with_bounds(p);
    ASSERT_EQ(m.has_value(), c.some) << c.v;
    if (m) {
      EXPECT_EQ(m->bounds.left, 10);
      EXPECT_EQ(m->bounds.top, 20);
      EXPECT_EQ(m->bounds.right, 11);
      EXPECT_EQ(m->bounds.bottom, 21);
    }
  }
  // The two pixels lie in the first and last tile of a 3 x 2 grid, so the bounds found in separate
  // tiles have to be joined into one rectangle.
  RasterU16 p = RasterU16::new_constant_plane(600, 300, 0);
  p.pixel_mut(5, 7) = 65535;
  p.pixel_mut(580, 290) = 65535;
  auto m = into_mask_with_bounds(p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bounds.right, 581);
  EXPECT_EQ(m->bounds.bottom, 291);
  // A raster of zero width still owns a tile filled with 65535, but no image pixel lies in it, so
  // there is no mask.
  EXPECT_FALSE(into_mask_with_bounds(RasterU16::new_constant_plane(0, 5, 65535)));
}

// ------------------------------------------------------------------------------------------------------------

TEST(FromFn, FillOutsideTheImageAndZeroSizes) {
  // Tile 1 begins at column 256, so its element 43 is x = 299, the last image column, and element
  // 44 is already margin. Row 10 is below the image. Margin samples must hold the fill 77, not a
  // value from the function.
  RasterU16 r = from_fn<uint16_t>(300, 10, 77, [](uint64_t, uint64_t) { return uint16_t(1); });
  const Tile<uint16_t>& t = r.tiles[1];
  EXPECT_EQ(t[9 * 256 + 43], 1);
  EXPECT_EQ(t[9 * 256 + 44], 77);
  EXPECT_EQ(t[10 * 256 + 0], 77);
  int calls = 0;
  // With a width of 0 there is no pixel to ask for, so the function must not be called at all.
  from_fn<uint16_t>(0, 10, 0, [&](uint64_t, uint64_t) {
    ++calls;
    return uint16_t(0);
  });
  EXPECT_EQ(calls, 0);
  // -0.0f compares equal to 0.0f, so a plain comparison would not notice a fill swapped for
  // ordinary zero; signbit does. Element 5 is margin in a 1 x 1 image.
  RasterF32 neg = from_fn<float>(1, 1, -0.0f, [](uint64_t, uint64_t) { return 1.0f; });
  EXPECT_TRUE(std::signbit(neg.tiles[0][5]));
}

TEST(SampleImage, MatchesTheReferencePoints) {
  struct Case {
    uint64_t x, y;
    float r, g, b;
  } cases[] = {
      {0, 0, 0.1600f, 0.2400f, 0.4600f},      {1800, 600, 0.6449f, 0.4136f, 0.4149f},
      {2448, 1100, 1.0000f, 0.8297f, 0.5970f}, {2448, 1280, 0.3983f, 0.3103f, 0.3264f},
      {500, 1300, 0.5652f, 0.4107f, 0.4232f},  {1000, 1450, 0.1857f, 0.1506f, 0.1596f},
      {2448, 1600, 0.9749f, 0.7550f, 0.4908f}, {1200, 1700, 0.4470f, 0.3228f, 0.2323f},
      {100, 2350, 0.0500f, 0.0600f, 0.0500f},
  };
  // The reference colours are given to four decimals, so the tolerance is half a unit of the last
  // one.
  for (const Case& c : cases) {
    RgbaF32 p = sample_image_pixel(c.x, c.y, 3600, 2400, 0.62f);
    EXPECT_NEAR(p.r, c.r, 0.00005f) << c.x << "," << c.y;
    EXPECT_NEAR(p.g, c.g, 0.00005f) << c.x << "," << c.y;
    EXPECT_NEAR(p.b, c.b, 0.00005f) << c.x << "," << c.y;
    EXPECT_EQ(p.a, 1.0f);
  }
  RasterRgbaF32 small = sample_image(360, 240, 0.62f);
  // The whole raster has to agree exactly with the one-pixel function at the same size, not just
  // within a tolerance.
  EXPECT_EQ(small.pixel_at(0, 0).r, sample_image_pixel(0, 0, 360, 240, 0.62f).r);
  // Element 255 of tile 1 is x = 511, beyond the width of 360.
  EXPECT_EQ(small.tiles[1][255].a, 0.0f) << "margin keeps the fill";
}

// ------------------------------------------------------------------------------------------------------------

RasterRgba16 ramp(uint64_t w, uint64_t h) {
  // Each pixel stores its own coordinates in red and green, so a copied pixel tells where it was
  // read from.
  return from_fn<Rgba16>(w, h, {}, [](uint64_t x, uint64_t y) { return Rgba16{uint16_t(x), uint16_t(y), 0, 65535}; });
}

TEST(RegionCopies, OffsetCopyTouchesOnlyTilesTheRectangleMeets) {
  RasterRgba16 src = ramp(600, 300);
  // The offset is added to the destination position: (250, 0) reads source (260, 2), and (259, 4)
  // reads (269, 6). Column 249 and row 5 lie just outside the rectangle and keep the fill. Tiles 2
  // and 3 are not met, so they still share one fill buffer.
  RasterRgba16 r = from_region_rows<Rgba16>(300, 300, Rgba16{}, {250, 0, 260, 5}, src, OffsetSource{10, 2});
  EXPECT_EQ(r.pixel_at(250, 0), (Rgba16{260, 2, 0, 65535}));
  EXPECT_EQ(r.pixel_at(259, 4), (Rgba16{269, 6, 0, 65535}));
  EXPECT_EQ(r.pixel_at(249, 0), Rgba16{});
  EXPECT_EQ(r.pixel_at(250, 5), Rgba16{});
  EXPECT_TRUE(r.tiles[2].same_buffer(r.tiles[3]));
  // This rectangle begins at column 400 of an image 300 wide. It meets no tile, so the result is
  // one fill buffer used four times.
  RasterRgba16 none = from_region_rows<Rgba16>(300, 300, Rgba16{}, {400, 0, 500, 10}, src, OffsetSource{});
  for (const auto& t : none.tiles) EXPECT_TRUE(t.same_buffer(none.tiles[0]));
}

TEST(RegionCopies, Mirrors) {
  RasterRgba16 src = ramp(300, 300);
  // A horizontal mirror over the full width reads column 299 - x, so x = 256, the first column of
  // the second tile, gets 43 from the first tile.
  RasterRgba16 h = flipped_in_rect(src, {0, 0, 300, 300}, true, 300, 300);
  EXPECT_EQ(h.pixel_at(0, 7).r, 299);
  EXPECT_EQ(h.pixel_at(256, 7).r, 43);
  EXPECT_EQ(h.pixel_at(299, 7).r, 0);
  RasterRgba16 v = flipped_in_rect(src, {0, 0, 300, 300}, false, 300, 300);
  EXPECT_EQ(v.pixel_at(3, 0).g, 299);
  RasterU16 plane = RasterU16::new_constant_plane(300, 300, 5);
  RasterU16 pf = plane_flipped_in_rect(plane, {0, 0, 10, 10}, true, 300, 300);
  EXPECT_EQ(pf.pixel_at(20, 20), 0xFFFF) << "outside the rectangle: the fill";
}

TEST(RegionCopies, ConvertedSourcePlacedAtAnOrigin) {
  const float nan = std::nanf("");
  // One pixel holds the four awkward conversions: below range goes to 0, 0.5 to 32768, above range
  // to 65535 and NaN to 0.
  RasterRgbaF32 pic = RasterRgbaF32::filled_rgba_f32(5, 5, {-0.5f, 0.5f, 1.5f, nan});
  // Three zones are told apart. The 5 x 5 picture covers columns 10..14 and rows 20..24; the rest
  // of the 100 x 100 rectangle gets {1, 1, 1, 1}; beyond the rectangle the raster keeps its own
  // fill.
  RasterRgba16 r = rgba16_from_region(120, 120, Rgba16{}, {0, 0, 100, 100}, pic, 10, 20, Rgba16{1, 1, 1, 1});
  EXPECT_EQ(r.pixel_at(10, 20), (Rgba16{0, 32768, 65535, 0}));
  EXPECT_EQ(r.pixel_at(14, 24), (Rgba16{0, 32768, 65535, 0}));
  EXPECT_EQ(r.pixel_at(15, 24), (Rgba16{1, 1, 1, 1}));
  EXPECT_EQ(r.pixel_at(9, 20), (Rgba16{1, 1, 1, 1}));
  EXPECT_EQ(r.pixel_at(110, 110), Rgba16{});
  RasterRgba16 s16 = ramp(4, 4);
  RasterRgba16 same = from_region_converted(4, 4, Rgba16{}, {0, 0, 4, 4}, s16, 0, 0, 4, 4, Rgba16{});
  EXPECT_EQ(same.pixel_at(3, 2), s16.pixel_at(3, 2)) << "a 16-bit source comes through unchanged";
}

TEST(RegionCopies, FloatFromRegionIsCancellable) {
  RasterRgba16 src = ramp(300, 300);
  // Destination (0, 0) reads source (5, 6), hence a red of 5 / 65535. The fill's 0.25 is unlike
  // any sample the source could give here, so it later shows that a cancelled copy wrote nothing.
  RasterRgbaF32 f = rgba_f32_from_region(10, 10, {0.25f, 0, 0, 0}, src, 5, 6);
  EXPECT_EQ(f.pixel_at(0, 0).r, 5.0f / 65535.0f);
  auto j = Job::create();
  j->cancel();
  RasterRgbaF32 c = job::run(j, false, [&] { return rgba_f32_from_region(10, 10, {0.25f, 0, 0, 0}, src, 5, 6); });
  EXPECT_EQ(c.pixel_at(3, 3).r, 0.25f);
}

// ------------------------------------------------------------------------------------------------------------

TEST(FlipInSelection, FullModeWithoutSelection) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(300, 2, {1000, 2000, 3000, 65535});
  r.pixel_mut(299, 0) = {7, 8, 9, 0};  // transparent at the mirror of (0, 0)
  // An opaque pixel with its own colour, so that row 1 shows the plain move from column 0 to
  // column 299.
  r.pixel_mut(0, 1) = {5, 5, 5, 65535};
  const float bg[3] = {0, 0, 0};
  // A pixel that receives a transparent one keeps its own colour and takes only alpha 0. The other
  // way round, (299, 0) receives the opaque pixel from (0, 0) whole.
  RasterRgba16 f = flip_in_selection(r, {0, 0, 300, 2}, true, nullptr, {}, true, bg);
  EXPECT_EQ(f.pixel_at(0, 0), (Rgba16{1000, 2000, 3000, 0})) << "own colour, alpha 0";
  EXPECT_EQ(f.pixel_at(299, 1), (Rgba16{5, 5, 5, 65535}));
  EXPECT_EQ(f.pixel_at(299, 0), (Rgba16{1000, 2000, 3000, 65535}));
}

TEST(FlipInSelection, SelectionAndPartialMode) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(4, 1, {0, 0, 0, 65535});
  r.pixel_mut(3, 0) = {65535, 65535, 65535, 65535};
  RasterU16 sel = RasterU16::new_constant_plane(4, 1, 0);
  sel.pixel_mut(0, 0) = 65535;  // selected here, not at the mirror (3, 0)
  const float bg[3] = {0, 0, 0};
  RasterRgba16 f = flip_in_selection(r, {0, 0, 4, 1}, true, &sel, {}, true, bg);
  EXPECT_EQ(f.pixel_at(3, 0), (Rgba16{0, 0, 0, 65535})) << "mirrored pixel put over the destination";
  EXPECT_EQ(f.pixel_at(0, 0).a, 0) << "lifted, nothing arrives";

  // With only red and green active those two channels swap between the mirrored pixels and blue
  // stays in place: black and white turn into yellow and blue.
  RasterRgba16 p = flip_in_selection(r, {0, 0, 4, 1}, true, nullptr, {true, true, false}, true, bg);
  EXPECT_EQ(p.pixel_at(0, 0), (Rgba16{65535, 65535, 0, 65535}));
  EXPECT_EQ(p.pixel_at(3, 0), (Rgba16{0, 0, 65535, 65535}));

  RasterRgba16 big = RasterRgba16::filled_rgba16(600, 10, {});
  // The bounds end at column 100, inside tile 0, while tile 2 starts at column 512.
  RasterRgba16 fb = flip_in_selection(big, {0, 0, 100, 10}, true, nullptr, {}, true, bg);
  EXPECT_TRUE(fb.tiles[2].same_buffer(big.tiles[2])) << "tiles the bounds miss keep their identity";
}

TEST(OtherLoops, PremultipliedSamplesAndOklch) {
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(3, 2, {1.0f, 0.5f, 0.25f, 0.5f});
  auto s = premultiplied_rgb_samples(r);
  // There is one sample per image pixel, 3 * 2 = 6, with none from the tile's margin. Colour is
  // multiplied by alpha, so blue 0.25 at alpha 0.5 gives 0.125.
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[5].r, 0.5f);
  EXPECT_EQ(s[5].b, 0.125f);
  const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Three pixels in a flat array: black, a negative colour and white. The negative one must give
  // the same chroma as black, and black itself needs a defined hue of 0.
  std::vector<float> rgb = {0, 0, 0, -1, -2, -3, 1, 1, 1};
  auto ch = oklch_pixels_kernel(rgb, ident);
  EXPECT_EQ(ch[0].chroma, 0.0f);
  EXPECT_EQ(ch[0].hue, 0.0f);
  EXPECT_EQ(ch[1].chroma, ch[0].chroma);
  EXPECT_NEAR(ch[2].chroma, 0.0f, 1e-3f) << "white under an identity LMS is near neutral";
}

}  // namespace
