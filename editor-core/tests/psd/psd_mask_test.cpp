/*
 * Tests how masks are read from PSD data, in three stages. Path records built byte by byte become
 * rings of canvas points, rings become an anti-aliased coverage plane, and layer records with
 * decoded channels become layers with a 16-bit mask. The conversion tests start from a small valid
 * record and change the fields under test. One import report is passed through successive
 * conversions, so its counters add up within a test.
 */
#include <gtest/gtest.h>

#include "psd/psd_format.h"
#include "psd/psd_layers_read.h"
#include "psd/psd_mask.h"

namespace {

// Coordinates are fixed point with 24 fraction bits, vertical first: 0.25 is stored as 4194304.
// Values are fractions of the canvas, not pixels.
void put_point(std::vector<uint8_t>& b, float fy, float fx) {
  psd::put_i32(b, int32_t(fy * 16777216.0f));
  psd::put_i32(b, int32_t(fx * 16777216.0f));
}
// A knot record: selector, then before, anchor and after as fractions of the canvas.
void put_knot(std::vector<uint8_t>& b, uint16_t selector, float y, float x) {
  psd::put_u16(b, selector);
  for (int i = 0; i < 3; ++i) put_point(b, y, x);
}
// The 24 bytes after the selector bring the record to the 26 bytes of a knot. They stay zero,
// including the knot count, and a ring is expected all the same.
void put_length(std::vector<uint8_t>& b, uint16_t selector) {
  psd::put_u16(b, selector);
  b.resize(b.size() + 24, 0);
}

// A closed rectangle from a to z on both axes, clockwise from the top left. Selectors 1 and 2 are
// both closed-path knots, and mixing them checks that both count.
std::vector<uint8_t> square_path(float a, float z) {
  std::vector<uint8_t> b;
  put_knot(b, 1, 0.5f, 0.5f);  // before any length record: ignored
  put_length(b, 0);
  put_knot(b, 1, a, a);
  put_knot(b, 2, a, z);
  put_knot(b, 1, z, z);
  put_knot(b, 2, z, a);
  return b;
}

TEST(PsdVectorMask, ClosedPathsBecomeRingsAndOpenPathsNone) {
  const std::vector<uint8_t> sq = square_path(0.25f, 0.75f);
  const auto rings = psd::read_vector_mask(sq.data(), sq.size(), 40, 20);
  ASSERT_EQ(rings.size(), 1u);
  // Each of the four sides gives 16 points, so index 16 is the second corner. On a 40 by 20
  // canvas, 0.25 and 0.75 put the corners at x 10 and 30, y 5 and 15.
  ASSERT_EQ(rings[0].size(), 64u);
  EXPECT_EQ(rings[0][0], std::make_pair(10.0f, 5.0f));
  EXPECT_EQ(rings[0][16], std::make_pair(30.0f, 5.0f));

  // Selector 3 opens an open path and 4 and 5 are its knots.
  std::vector<uint8_t> open;
  put_length(open, 3);
  put_knot(open, 4, 0.1f, 0.1f);
  put_knot(open, 5, 0.9f, 0.9f);
  EXPECT_TRUE(psd::read_vector_mask(open.data(), open.size(), 40, 20).empty());

  // 2600026 bytes are 100001 records of 26; one byte less leaves 100000 whole records. Selector 0
  // throughout means closed-path lengths without knots.
  std::vector<uint8_t> huge(2600026, 0);
  EXPECT_TRUE(psd::read_vector_mask(huge.data(), huge.size(), 40, 20).empty());
  std::vector<uint8_t> limit(2600025, 0);
  EXPECT_TRUE(psd::read_vector_mask(limit.data(), limit.size(), 40, 20).empty()) << "read, but only lengths";
}

TEST(PsdVectorMask, CoverageIsAntiAliasedInsideTheRingsAndBackgroundOutside) {
  // The left edge at 10.5 cuts column 10 in half, hence the coverage of 0.5 there.
  const std::vector<psd::Ring> square{{{10.5f, 5.0f}, {30.0f, 5.0f}, {30.0f, 15.0f}, {10.5f, 15.0f}}};
  const psd::MaskPlane m = psd::vector_rings_coverage(square, false, 40, 20);
  EXPECT_EQ(m.background, 0.0f);
  EXPECT_FLOAT_EQ(m.at(20, 10), 1.0f);
  EXPECT_FLOAT_EQ(m.at(10, 10), 0.5f);
  EXPECT_FLOAT_EQ(m.at(35, 10), 0.0f);
  EXPECT_FLOAT_EQ(m.at(20, 2), 0.0f);
  const psd::MaskPlane inv = psd::vector_rings_coverage(square, true, 40, 20);
  EXPECT_FLOAT_EQ(inv.at(20, 10), 0.0f);
  EXPECT_FLOAT_EQ(inv.at(0, 0), 1.0f);
  // Entirely outside the canvas: the background everywhere.
  const psd::MaskPlane out = psd::vector_rings_coverage({{{100, 100}, {120, 100}, {120, 120}}}, false, 40, 20);
  EXPECT_TRUE(out.bounds.empty());
}

// An 8 by 8 layer with an enabled 4 by 4 user mask in its middle; def is the mask's value outside
// that rectangle.
psd::PsdLayerRecord record_with_mask(uint8_t def) {
  psd::PsdLayerRecord r;
  r.blend_key = psd::key_of("norm");
  r.rect = {0, 0, 8, 8};
  r.mask_state = 0;
  r.mask_rect = {2, 2, 6, 6};
  r.mask_default = def;
  return r;
}

// Channel -2 is the user mask. The 16 bytes fill the 4 by 4 crop, so a test that changes the
// crop's size must resize the bytes too.
std::vector<psd::DecodedChannel> mask_channel(uint8_t value) {
  psd::DecodedChannel c;
  c.id = -2;
  c.crop = psd::Crop{2, 2, 6, 6};
  c.bytes.assign(16, value);
  c.decoded = true;
  return {c};
}

TEST(PsdLayerConversion, DensityFeatherAndFillOpacityShapeTheLayer) {
  psd::PsdImportReport rep;
  // Density 0 makes the mask no mask at all, yet it counts as a mask parameter.
  psd::PsdLayerRecord dens = record_with_mask(0);
  // Mask and default are both 0 and would hide the layer entirely; density 0 lifts every value to
  // full.
  dens.user_density = 0;
  const Layer a = psd::convert_layer_record(dens, 1, std::nullopt, 8, 8, mask_channel(0), rep);
  ASSERT_TRUE(a.mask);
  EXPECT_EQ(a.mask->pixel_at(0, 0), 65535);
  EXPECT_EQ(a.mask->pixel_at(3, 3), 65535);
  EXPECT_EQ(rep.mask_params, 1u);

  // Feather grows the content by ceil(4 r) + 2 on each side: the blur reaches 12 pixels out for r = 2.5.
  psd::PsdLayerRecord feather = record_with_mask(0);
  feather.rect = {0, 0, 40, 40};
  feather.mask_rect = {18, 18, 22, 22};
  feather.user_feather = 2.5f;
  psd::DecodedChannel c = mask_channel(255)[0];
  c.crop = psd::Crop{18, 18, 22, 22};
  const Layer f = psd::convert_layer_record(feather, 1, std::nullopt, 40, 40, {c}, rep);
  ASSERT_TRUE(f.mask);
  EXPECT_GT(f.mask->pixel_at(20, 20), 0);
  EXPECT_LT(f.mask->pixel_at(20, 20), 65535);
  EXPECT_GT(f.mask->pixel_at(20, 26), 0) << "inside the grown bounds";
  // The grown square runs from 18 - 12 = 6 up to 22 + 12 = 34, so row 39 keeps the default 0.
  EXPECT_EQ(f.mask->pixel_at(20, 39), 0) << "outside the grown bounds";

  // Opacity takes the fill opacity in; the report counts it only for the special modes.
  psd::PsdLayerRecord fill;
  fill.blend_key = psd::key_of("lbrn");
  fill.opacity = 128;
  fill.fill_opacity = 128;
  // The report is shared with the conversions above, so the count is compared with its value
  // before this one.
  const uint64_t before = rep.fill_opacity;
  const Layer o = psd::convert_layer_record(fill, 1, std::nullopt, 8, 8, {}, rep);
  EXPECT_FLOAT_EQ(o.opacity, (128.0f / 255.0f) * (128.0f / 255.0f));
  EXPECT_EQ(rep.fill_opacity, before + 1);
  fill.blend_key = psd::key_of("mul ");
  psd::convert_layer_record(fill, 1, std::nullopt, 8, 8, {}, rep);
  EXPECT_EQ(rep.fill_opacity, before + 1);

  // A disabled user mask is kept, switched off.
  psd::PsdLayerRecord off = record_with_mask(255);
  off.mask_state = 1;
  const Layer d = psd::convert_layer_record(off, 1, std::nullopt, 8, 8, mask_channel(0), rep);
  ASSERT_TRUE(d.mask);
  EXPECT_FALSE(d.mask_enabled);
  // Pixel (0, 0) lies outside the mask rectangle and takes the default 255; (3, 3) lies inside and
  // takes the channel's 0.
  EXPECT_EQ(d.mask->pixel_at(0, 0), 65535);
  EXPECT_EQ(d.mask->pixel_at(3, 3), 0);
}

// The vector shape covers columns 0 to 3 of an 8 by 8 canvas, so (1, 4) is inside and (6, 4)
// outside. Mask state 2 stands for no user mask, 0 for an enabled one.
TEST(PsdLayerConversion, VectorMasksApplyOnlyWherePixelsDoNotShowTheShape) {
  const std::vector<psd::Ring> left_half{{{0, 0}, {4, 0}, {4, 8}, {0, 8}}};
  psd::PsdImportReport rep;
  struct Case {
    std::array<int32_t, 4> rect;
    uint8_t mask_state;
    bool expect_mask;
    uint16_t right_side;  // the mask at (6, 4)
  } cases[] = {
      {{0, 0, 0, 0}, 2, true, 0},         // empty rectangle: the vector mask alone
      {{0, 0, 8, 8}, 2, false, 0},        // pixels without mask data: no vector mask
      {{0, 0, 8, 8}, 0, true, 0},         // pixels with a user mask of 1: the product
  };
  for (const Case& c : cases) {
    psd::PsdLayerRecord r;
    r.blend_key = psd::key_of("norm");
    r.rect = c.rect;
    r.mask_state = c.mask_state;
    r.mask_rect = {0, 0, 8, 8};
    r.mask_default = 255;
    r.vector_rings = left_half;
    std::vector<psd::DecodedChannel> ch;
    if (c.mask_state == 0) {
      // A user mask of 255 over the whole canvas leaves the product equal to the vector coverage.
      ch = mask_channel(255);
      ch[0].crop = psd::Crop{0, 0, 8, 8};
      ch[0].bytes.assign(64, 255);
    }
    const Layer l = psd::convert_layer_record(r, 1, std::nullopt, 8, 8, ch, rep);
    ASSERT_EQ(l.mask.has_value(), c.expect_mask);
    if (l.mask) {
      EXPECT_EQ(l.mask->pixel_at(1, 4), 65535);
      EXPECT_EQ(l.mask->pixel_at(6, 4), c.right_side);
    }
  }
  // The report counts every record with a vector mask, also the second, where it is not applied.
  EXPECT_EQ(rep.vector, 3u);
}

}  // namespace
