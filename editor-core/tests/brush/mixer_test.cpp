/*
 * Lays single dabs with brush::mixer_dab and checks the layer pixels, the paint left in the stroke
 * and the stroke's pickup cells. The BrushStroke carries amount and cells from one dab to the
 * next, so tests with several dabs reuse one stroke and their order matters. Paint is picked up
 * from a separate source raster, which may be a copy, a composite or the layer itself. Tile
 * identities are compared where a dab must leave the layer untouched, because they also reveal a
 * tile that was copied without a pixel changing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brush/brush_fixture.h"
#include "brush/mixer.h"
#include "selection/matting_fixture.h"

namespace {

using brush::Brush;
using namespace brush_fixture;

// Alpha is overwritten with 65535 at each pixel, so expectations about colour and final alpha need
// not account for a transparent background.
RasterRgba16 opaque_gradient(uint64_t w, uint64_t h) {
  RasterRgba16 r = gradient(w, h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) r.pixel_mut(x, y).a = 65535;
  return r;
}

bool all_finite(const std::vector<RgbaF32>& cells) {
  for (const RgbaF32& c : cells)
    for (int i = 0; i < 4; ++i)
      if (!std::isfinite(c[i])) return false;
  return true;
}

TEST(MixerDab, DryBrushLaysItsLoadedColour) {
  // "Dry": wet 0, load 0.5, mix 0, with a loaded colour, flow 1.
  BrushStroke s = BrushStroke::make(20.0f, {0.0f, 0.5f, 0.0f}, MixerColour{1.0f, 0.25f, 0.0f});
  RasterRgba16 layer = opaque_gradient(64, 64);
  const RasterRgba16 source = layer;
  const Brush b{20.0f, 0.8f, 1.0f};
  ASSERT_TRUE(brush::mixer_dab(s, layer, source, b, {32, 32}, nullptr));
  // Pixel (31, 31) has its centre half a pixel from the dab centre on each axis, inside the hard
  // core, so flow 1 replaces the gradient completely. Green is 0.25 x 65535 = 16383.75, stored as
  // 16384.
  EXPECT_EQ(layer.pixel_at(31, 31), (Rgba16{65535, 16384, 0, 65535}));
  EXPECT_FLOAT_EQ(s.amount, 0.96f);  // 8 % x (1 - load) per dab
  ASSERT_TRUE(brush::mixer_dab(s, layer, source, b, {40, 32}, nullptr));
  EXPECT_EQ(layer.pixel_at(39, 31), (Rgba16{65535, 16384, 0, 65535}));
  // The loss compounds: each dab keeps 0.96 of what was left, so 1 becomes 0.96 and then 0.9216.
  EXPECT_FLOAT_EQ(s.amount, 0.96f * 0.96f);
  // Wet 0: the pickup keeps the loaded colour.
  for (const RgbaF32& c : s.pickup) {
    EXPECT_NEAR(c.r, 1.0f, 1e-5f);
    EXPECT_NEAR(c.g, 0.25f, 1e-5f);
    EXPECT_NEAR(c.a, 1.0f, 1e-5f);
  }
}

TEST(MixerDab, FullLoadNeverRunsOut) {
  BrushStroke s = BrushStroke::make(8.0f, {0.5f, 1.0f, 0.5f}, MixerColour{0.2f, 0.4f, 0.6f});
  RasterRgba16 layer = opaque_gradient(32, 32);
  for (float x : {8.0f, 12.0f, 16.0f}) ASSERT_TRUE(brush::mixer_dab(s, layer, layer, {8.0f, 0.5f, 1.0f}, {x, 10}, nullptr));
  // With load 1 the loss per dab is 8 % x (1 - 1) = 0, so the amount is compared exactly; even a
  // rounding drift over the three dabs would fail.
  EXPECT_EQ(s.amount, 1.0f);
}

// A clean brush over an empty layer: with the composite as the source it picks the composite up and lays it
// down; with the empty layer itself as the source it carries nothing and lays nothing.
TEST(MixerDab, CleanBrushOnAnEmptyLayer) {
  const RasterRgba16 composite = opaque_gradient(64, 64);
  const Brush b{16.0f, 0.9f, 1.0f};
  {
    BrushStroke s = BrushStroke::make(16.0f, {1.0f, 0.5f, 1.0f}, std::nullopt);
    RasterRgba16 layer = RasterRgba16::filled(64, 64, Rgba16{});
    // The centre 30.5 is the middle of pixel 30, so the cells line up with whole pixels and the
    // colour can be compared without a half-pixel shift.
    ASSERT_TRUE(brush::mixer_dab(s, layer, composite, b, {30.5f, 30.5f}, nullptr));
    // The core pixel receives the cell that was filled from the composite pixel under it.
    const Rgba16 got = layer.pixel_at(30, 30), want = composite.pixel_at(30, 30);
    EXPECT_EQ(got.a, 65535);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1) << c;
  }
  {
    BrushStroke s = BrushStroke::make(16.0f, {1.0f, 0.5f, 1.0f}, std::nullopt);
    RasterRgba16 layer = RasterRgba16::filled(64, 64, Rgba16{});
    // Taken before the first dab. Equal identities afterwards prove that no tile was made new,
    // which comparing pixels could not show.
    const auto before = identities(layer);
    ASSERT_TRUE(brush::mixer_dab(s, layer, layer, b, {30.5f, 30.5f}, nullptr));
    ASSERT_TRUE(brush::mixer_dab(s, layer, layer, b, {33.5f, 30.5f}, nullptr));
    EXPECT_EQ(identities(layer), before);  // nothing laid, nothing copied
    // A fully transparent neighbourhood smooths to zero without dividing by zero.
    EXPECT_TRUE(all_finite(s.pickup));
    for (const RgbaF32& c : s.pickup) ASSERT_EQ(c, (RgbaF32{0, 0, 0, 0}));
  }
}

TEST(MixerDab, OnlyBrushesOfSideThreeOrMoreAreSmoothed) {
  const RasterRgba16 source = opaque_gradient(16, 16);
  for (float size : {0.0f, 0.5f, 1.0f}) {
    BrushStroke s = BrushStroke::make(size, {0.0f, 0.5f, 1.0f}, std::nullopt);
    RasterRgba16 layer = source;
    ASSERT_TRUE(brush::mixer_dab(s, layer, source, {size, 0.5f, 1.0f}, {8, 8}, nullptr));
    // The first fill, as the first dab reads it.
    bool same = true;
    for (uint64_t r = 0; r < s.side; ++r)
      for (uint64_t c = 0; c < s.side; ++c) {
        // Cells are stored row by row, and cell (r, c) belongs to the source pixel that lies c -
        // half across and r - half down from (8, 8).
        const Rgba16 p = source.pixel_at(uint64_t(8 - s.half + c), uint64_t(8 - s.half + r));
        const RgbaF32& cell = s.pickup[r * s.side + c];
        same = same && cell.r == float(p.r) / 65535.0f && cell.g == float(p.g) / 65535.0f;
      }
    EXPECT_EQ(s.side, size > 0.0f ? 3u : 2u);
    // An unsmoothed cell is exactly value / 65535, hence the exact comparison. Size 0 gives side 2
    // and must match in each cell; sizes 0.5 and 1 give side 3 and must differ in at least one.
    EXPECT_EQ(same, s.side == 2) << size;
  }
}

TEST(MixerDab, SameResultOnOneThreadAndOnAll) {
  const RasterRgba16 start = opaque_gradient(700, 600);
  auto run = [&] {
    BrushStroke s = BrushStroke::make(300.0f, {0.5f, 0.5f, 0.5f}, MixerColour{0.1f, 0.6f, 0.3f});
    // Each run starts from its own stroke and layer, so the second run cannot see paint or cells
    // left by the first.
    RasterRgba16 layer = start;
    const RasterRgba16 source = start;
    for (float x : {250.0f, 290.0f, 330.0f})
      EXPECT_TRUE(brush::mixer_dab(s, layer, source, {300.0f, 0.4f, 0.9f}, {x, 300.0f}, nullptr));
    return std::pair{layer, s.pickup};
  };
  const auto all = run();
  const auto one = matting_fixture::on_one_thread(run);
  EXPECT_TRUE(same_pixels(all.first, one.first));
  ASSERT_EQ(all.second.size(), one.second.size());
  // Cells are compared bit for bit in value, without a tolerance: the three dabs overlap, so a
  // difference that depended on how work was split would be carried into the next dab.
  for (size_t i = 0; i < all.second.size(); ++i) ASSERT_EQ(all.second[i], one.second[i]) << i;
}

TEST(MixerDab, RefusesBadInput) {
  RasterRgba16 layer = opaque_gradient(32, 32);
  const RasterRgba16 before = layer;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  BrushStroke s = BrushStroke::make(8.0f, {0.5f, 0.5f, 0.5f}, std::nullopt);
  auto bad_point = brush::mixer_dab(s, layer, layer, {8.0f, 0.5f, 1.0f}, {nan, 4}, nullptr);
  ASSERT_FALSE(bad_point);
  EXPECT_EQ(bad_point.error(), brush::BrushError::NotFinite);
  auto other_size = brush::mixer_dab(s, layer, opaque_gradient(31, 32), {8.0f, 0.5f, 1.0f}, {4, 4}, nullptr);
  ASSERT_FALSE(other_size);
  EXPECT_EQ(other_size.error(), brush::BrushError::SizeMismatch);
  // Five is not a square number, so no side can fit it.
  s.pickup.resize(5);  // cells that no longer match the side
  auto short_cells = brush::mixer_dab(s, layer, layer, {8.0f, 0.5f, 1.0f}, {4, 4}, nullptr);
  ASSERT_FALSE(short_cells);
  EXPECT_EQ(short_cells.error(), brush::BrushError::BadStroke);
  // Checked once after all three refusals: a refused dab must neither start the stroke nor touch
  // the layer, or the next valid dab would continue from a state that was never painted.
  EXPECT_FALSE(s.started);
  EXPECT_EQ(identities(layer), identities(before));
}

}  // namespace
