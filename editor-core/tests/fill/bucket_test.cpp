// The bucket's area: tolerance, contiguous or global regions, the soft edge, K differences, and a click on a
// large layer that makes new only the tiles it paints.
#include <gtest/gtest.h>

#include "document/edits.h"
#include "fill/bucket.h"

namespace {

using namespace fill;

uint8_t cov(const BucketResult& r, uint64_t x, uint64_t y) {
  return static_cast<uint8_t>(r.coverage.pixel_at(x, y) * 255.0f + 0.5f);
}

// A 20 x 10 opaque grey picture with a wall at x = 10 and a pocket of near-grey at the right.
RasterRgba16 walled() {
  return from_fn<Rgba16>(20, 10, Rgba16{}, [](uint64_t x, uint64_t y) {
    if (x == 10) return Rgba16{0, 0, 0, 65535};
    if (x >= 15 && y >= 5) return Rgba16{30000 + 20 * 257, 30000, 30000, 65535};  // 20 levels off in red
    return Rgba16{30000, 30000, 30000, 65535};
  });
}

TEST(Bucket, ContiguousOrGlobalWithinTheTolerance) {
  const RasterRgba16 img = walled();
  BucketOptions o{.contiguous = true, .anti_alias = false, .tolerance = 32.0f};
  auto r = bucket_fill_rgba(img, nullptr, 2, 2, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bounds, (PixelRect{0, 0, 10, 10})) << "the wall stops the contiguous fill";
  o.contiguous = false;
  r = bucket_fill_rgba(img, nullptr, 2, 2, o);
  EXPECT_EQ(r->bounds, (PixelRect{0, 0, 20, 10}));
  EXPECT_EQ(cov(*r, 10, 3), 0);
  EXPECT_EQ(cov(*r, 16, 7), 255) << "20 levels off is within 32";
  o.tolerance = 19.4f;  // rounds to 19
  r = bucket_fill_rgba(img, nullptr, 2, 2, o);
  EXPECT_EQ(cov(*r, 16, 7), 0);
  o.tolerance = 255.0f;
  r = bucket_fill_rgba(img, nullptr, 2, 2, o);
  EXPECT_EQ(cov(*r, 10, 3), 255) << "255 takes everything";
  // Tolerance 0 still takes differences that round to 0 (below half a level).
  RasterRgba16 near = img;
  near.pixel_mut(3, 3) = Rgba16{30000 + 120, 30000, 30000, 65535};
  o.tolerance = 0.0f;
  r = bucket_fill_rgba(near, nullptr, 2, 2, o);
  EXPECT_EQ(cov(*r, 3, 3), 255);
  // Outside the picture: nothing. Bad tolerances are clamped, NaN to 0.
  EXPECT_FALSE(bucket_fill_rgba(img, nullptr, 20, 0, o));
  o.tolerance = std::nanf("");
  EXPECT_TRUE(bucket_fill_rgba(img, nullptr, 2, 2, o));
}

TEST(Bucket, TransparentSeedsDiagonalsAndTheSoftEdge) {
  // On transparent pixels only alpha decides, whatever the colour.
  RasterRgba16 clear = from_fn<Rgba16>(8, 8, Rgba16{}, [](uint64_t x, uint64_t) {
    return x < 4 ? Rgba16{uint16_t(x * 9000), 0, 65535, 0} : Rgba16{0, 0, 0, 65535};
  });
  BucketOptions o{.contiguous = true, .anti_alias = false, .tolerance = 0.0f};
  auto r = bucket_fill_rgba(clear, nullptr, 0, 0, o);
  EXPECT_EQ(r->bounds, (PixelRect{0, 0, 4, 8}));

  // A diagonal of black on white is not followed; with the soft edge its pixels touching the region at a
  // corner become fully covered, and the ring around the region gets 51 to 255.
  RasterRgba16 diag = from_fn<Rgba16>(9, 9, Rgba16{}, [](uint64_t x, uint64_t y) {
    if (x == y) return Rgba16{0, 0, 0, 65535};
    if (x + 1 == y) return Rgba16{1000, 1000, 1000, 65535};
    if (y == x + 2) return Rgba16{0, 0, 0, 65535};
    return Rgba16{65535, 65535, 65535, 65535};
  });
  o.tolerance = 32.0f;
  r = bucket_fill_rgba(diag, nullptr, 8, 0, o);
  EXPECT_EQ(cov(*r, 0, 1), 0) << "the diagonal line of near black is not reached";
  o.anti_alias = true;
  r = bucket_fill_rgba(diag, nullptr, 8, 0, o);
  EXPECT_EQ(cov(*r, 5, 5), 51) << "an edge pixel 255 levels off gets the floor of 0.2";
  EXPECT_EQ(cov(*r, 0, 1), 51) << "the near-black line, 251 levels off, too";
  // A pixel within the tolerance that touches the region only at a corner is fully covered.
  RasterRgba16 corner = from_fn<Rgba16>(5, 5, Rgba16{65535, 65535, 65535, 65535}, [](uint64_t x, uint64_t y) {
    if ((x == 2 && y != 2) || (y == 2 && x != 2)) return Rgba16{0, 0, 0, 65535};
    return Rgba16{65535, 65535, 65535, 65535};
  });
  r = bucket_fill_rgba(corner, nullptr, 0, 0, o);
  EXPECT_EQ(cov(*r, 1, 1), 255);
  EXPECT_EQ(cov(*r, 3, 3), 0);
  // Between: a pixel 40 levels off with tolerance 32 and scale 24 gets 255 * (1 - 8 / 24) = 170.
  RasterRgba16 step = from_fn<Rgba16>(4, 1, Rgba16{}, [](uint64_t x, uint64_t) {
    return x < 2 ? Rgba16{0, 0, 0, 65535} : Rgba16{40 * 257, 0, 0, 65535};
  });
  r = bucket_fill_rgba(step, nullptr, 0, 0, o);
  EXPECT_EQ(cov(*r, 2, 0), 170);
  EXPECT_EQ(cov(*r, 3, 0), 0);
  o.tolerance = 64.0f;  // scale 48: 104 levels off gives 255 * (1 - 40 / 48) = 42.5, raised to 51
  step.pixel_mut(2, 0) = Rgba16{104 * 257, 0, 0, 65535};
  r = bucket_fill_rgba(step, nullptr, 0, 0, o);
  EXPECT_EQ(cov(*r, 2, 0), 51);
}

TEST(Bucket, KDifferencesMasksAndFloatSources) {
  RasterRgba16 img = RasterRgba16::filled_rgba16(6, 1, Rgba16{100, 100, 100, 65535});
  RasterRgba16 k = from_fn<Rgba16>(6, 1, Rgba16{}, [](uint64_t x, uint64_t) {
    return x == 3 ? Rgba16{65535, 0, 0, 0} : Rgba16{0, 0, 0, 0};
  });
  BucketOptions o{.contiguous = false, .anti_alias = false, .tolerance = 32.0f};
  auto r = bucket_fill_rgba(img, &k, 0, 0, o);
  EXPECT_EQ(cov(*r, 3, 0), 0) << "differs only in K";
  EXPECT_EQ(cov(*r, 4, 0), 255);
  RasterRgba16 small_k = RasterRgba16::filled_rgba16(5, 1, Rgba16{65535, 0, 0, 0});
  EXPECT_EQ(cov(*bucket_fill_rgba(img, &small_k, 0, 0, o), 3, 0), 255) << "a K source of another size is ignored";
  RasterRgbaF32 f = RasterRgbaF32::filled_rgba_f32(4, 4, RgbaF32{0.5f, 0.5f, 0.5f, 1.0f});
  EXPECT_EQ(bucket_fill_rgba(f, nullptr, 3, 3, o)->bounds, (PixelRect{0, 0, 4, 4}));
  RasterU16 plane = from_fn<uint16_t>(4, 1, uint16_t{0}, [](uint64_t x, uint64_t) { return uint16_t(x * 5000); });
  EXPECT_EQ(bucket_fill_mask(plane, 0, 0, o)->bounds, (PixelRect{0, 0, 2, 1})) << "5000 / 65535 is 19 levels";
  EXPECT_FALSE(bucket_fill_mask(plane, 0, 1, o));
}

TEST(Bucket, AClickOnALargeLayerMakesNewOnlyTheTilesItPaints) {
  RasterRgba16 px = RasterRgba16::filled_rgba16(6000, 4000, Rgba16{65535, 65535, 65535, 65535});
  for (uint64_t y = 300; y < 400; ++y)
    for (uint64_t x = 300; x < 400; ++x) px.pixel_mut(x, y) = Rgba16{65535, 0, 0, 65535};
  Session s(Document::new_with_layer(px, "big"), "big");
  const RasterRgba16 before = *s.document.active_layer()->pixels();
  auto r = bucket_fill_rgba(before, nullptr, 350, 350, BucketOptions{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bounds, (PixelRect{299, 299, 401, 401}));
  EXPECT_EQ(r->coverage.tiles[0].identity(), r->coverage.tiles[100].identity()) << "coverage tiles stay shared";
  edits::apply_layer_edit(s, r->coverage, r->bounds, {0.0f, 0.0f, 1.0f}, 1.0f, 0.0f, 0.5f, ChannelFlags{});
  const RasterRgba16& after = *s.document.active_layer()->pixels();
  size_t changed = 0;
  for (size_t t = 0; t < after.tiles.size(); ++t) changed += after.tiles[t].identity() != before.tiles[t].identity();
  EXPECT_EQ(changed, 1u);
  // Opacity 0.5 on an opaque pixel: half way to the colour, still opaque.
  EXPECT_EQ(after.pixel_at(350, 350), (Rgba16{32768, 0, 32768, 65535}));

  // On a mask with full coverage and opacity 1 the grey of pure red is painted: 13,933.
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{}), "m");
  d.layers[0].mask = RasterU16::new_constant_plane(8, 8, 65535);
  Session m(std::move(d), "m");
  m.paint_target = 1;
  auto mr = bucket_fill_mask(*m.document.layers[0].mask, 0, 0, BucketOptions{});
  ASSERT_TRUE(mr);
  const float grey = 0.2126f * 1.0f;
  edits::apply_layer_edit(m, mr->coverage, mr->bounds, {1.0f, 0.0f, 0.0f}, 1.0f, grey, 1.0f, ChannelFlags{});
  EXPECT_EQ(m.document.layers[0].mask->pixel_at(4, 4), 13933);
}

}  // namespace
