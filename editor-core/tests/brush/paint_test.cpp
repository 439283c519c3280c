#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brush/paint.h"
#include "brush/brush_fixture.h"
#include "brush/recorded_dabs.h"
#include "selection/matting_fixture.h"

namespace {

using brush::Brush;
using brush::DabPoint;
using brush::PaintColor;
using brush::PaintErase;
using namespace brush_fixture;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

TEST(PaintStroke, FlowBuildsUpWithoutCap) {
  // Two dabs of flow 0.5 on a transparent pixel at the dab's core.
  RasterRgba16 r = RasterRgba16::filled(8, 8, Rgba16{});
  const Brush b{4.0f, 1.0f, 0.5f};
  ASSERT_TRUE(brush::paint_stroke(r, b, PaintColor{1, 0, 0}, {4, 4}, {4, 4}, nullptr));
  EXPECT_EQ(r.pixel_at(3, 3).a, 32768);
  EXPECT_EQ(r.pixel_at(3, 3).r, 65535);  // on a transparent pixel the colour is the paint's
  ASSERT_TRUE(brush::paint_stroke(r, b, PaintColor{1, 0, 0}, {4, 4}, {4, 4}, nullptr));
  EXPECT_EQ(r.pixel_at(3, 3).a, 49152);
}

TEST(PaintStroke, FullCoverageAndErase) {
  RasterRgba16 r = gradient(16, 16);
  const Rgba16 before = r.pixel_at(8, 8);
  const Brush b{6.0f, 1.0f, 1.0f};
  ASSERT_TRUE(brush::paint_stroke(r, b, PaintColor{0.25f, 0.5f, 1.0f}, {8.5f, 8.5f}, {8.5f, 8.5f}, nullptr));
  EXPECT_EQ(r.pixel_at(8, 8), (Rgba16{16384, 32768, 65535, 65535}));
  r = gradient(16, 16);
  ASSERT_TRUE(brush::paint_stroke(r, b, PaintErase{}, {8.5f, 8.5f}, {8.5f, 8.5f}, nullptr));
  EXPECT_EQ(r.pixel_at(8, 8), (Rgba16{before.r, before.g, before.b, 0}));
}

TEST(PaintStroke, ChangedRectangleAndEdges) {
  RasterRgba16 r = gradient(40, 40);
  const RasterRgba16 orig = r;
  // Size 10 gives spacing 1.2: a segment of length 3 lays three dabs, at 36, 37 and 38 (not at the start); the
  // last one runs past the right edge.
  auto rect = brush::paint_stroke(r, {10.0f, 0.5f, 1.0f}, PaintColor{0, 0, 0}, {35, 20}, {38, 20}, nullptr);
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, (PixelRect{30, 14, 40, 26}));
  for (uint64_t y = 0; y < 40; ++y)
    for (uint64_t x = 0; x < 40; ++x) {
      if (x < 30 || y < 14 || y >= 26) {
        ASSERT_EQ(r.pixel_at(x, y), orig.pixel_at(x, y)) << x << "," << y;
      }
    }
  // Wholly outside: nothing changes and every tile stays shared.
  RasterRgba16 out = orig;
  ASSERT_TRUE(brush::paint_stroke(out, {10.0f, 0.5f, 1.0f}, PaintColor{0, 0, 0}, {-30, 5}, {-30, 5}, nullptr));
  EXPECT_EQ(identities(out), identities(orig));
}

// The recorded drag replayed through the tile walk equals the same dabs laid pixel by pixel over the whole layer.
TEST(PaintStroke, RecordedDragMatchesPlainReplay) {
  RasterRgba16 walked = gradient(300, 300), plain = walked;
  const float col[3] = {0.9f, 0.3f, 0.05f};
  for (const auto& d : recorded_dabs::DABS) {
    const Brush b{d.size, d.hardness, d.flow};
    ASSERT_TRUE(brush::paint_stroke(walked, b, PaintColor{col[0], col[1], col[2]}, d.at, d.at, nullptr));
    reference_paint_dab(plain, b, d.at, col);
  }
  EXPECT_TRUE(same_pixels(walked, plain));
}

// A 127 x 127 dab rectangle runs on the calling thread, a 128 x 128 one on the pool; both equal the plain replay,
// and the pool's result is the same on one thread as on all.
TEST(PaintStroke, InlineAndParallelDabsAgree) {
  const float col[3] = {0.1f, 0.7f, 0.4f};
  for (float cx : {256.5f, 256.0f}) {
    const Brush b{125.0f, 0.3f, 0.7f};
    const DabPoint c{cx, cx};
    const PixelRect rect = brush::dab_rect(b.size, c, 600, 600);
    EXPECT_EQ(rect.x1 - rect.x0, cx == 256.5f ? 127u : 128u);
    RasterRgba16 walked = gradient(600, 600), plain = walked;
    ASSERT_TRUE(brush::paint_stroke(walked, b, PaintColor{col[0], col[1], col[2]}, c, c, nullptr));
    reference_paint_dab(plain, b, c, col);
    EXPECT_TRUE(same_pixels(walked, plain)) << cx;
  }
  // The same on the pool's path with a selection of the layer's size and with a smaller one.
  RasterU16 ramp = RasterU16::new_constant_plane(600, 600, 0);
  for (uint64_t y = 0; y < 600; ++y)
    for (uint64_t x = 0; x < 600; ++x) ramp.pixel_mut(x, y) = uint16_t(x * 109);
  RasterU16 part = RasterU16::new_constant_plane(300, 280, 50000);
  for (const RasterU16* sel : {&ramp, &part}) {
    const Brush b{300.0f, 0.6f, 0.9f};
    RasterRgba16 walked = gradient(600, 600), plain = walked;
    ASSERT_TRUE(brush::paint_stroke(walked, b, PaintColor{col[0], col[1], col[2]}, {250, 260}, {250, 260}, sel));
    reference_paint_dab(plain, b, {250, 260}, col, sel);
    EXPECT_TRUE(same_pixels(walked, plain)) << sel->width;
  }
  const Brush big{900.0f, 0.2f, 0.8f};
  const RasterRgba16 start = gradient(1100, 900);
  RasterRgba16 all = start;
  ASSERT_TRUE(brush::paint_stroke(all, big, PaintColor{0.3f, 0.2f, 0.9f}, {500, 400}, {560, 430}, nullptr));
  const RasterRgba16 one = matting_fixture::on_one_thread([&] {
    RasterRgba16 r = start;
    EXPECT_TRUE(brush::paint_stroke(r, big, PaintColor{0.3f, 0.2f, 0.9f}, {500, 400}, {560, 430}, nullptr));
    return r;
  });
  EXPECT_TRUE(same_pixels(all, one));
}

TEST(PaintStroke, SelectionScalesAndKeepsExcludedTilesShared) {
  RasterRgba16 r = RasterRgba16::filled(512, 512, Rgba16{});
  RasterU16 sel = RasterU16::new_constant_plane(512, 512, 0);
  // Selected only at half strength, and only in the top-left tile.
  for (uint64_t y = 0; y < 256; ++y)
    for (uint64_t x = 0; x < 256; ++x) sel.pixel_mut(x, y) = 32768;
  const RasterRgba16 before = r;
  // A hard dab centred on the corner where four tiles meet.
  ASSERT_TRUE(brush::paint_stroke(r, {40.0f, 1.0f, 1.0f}, PaintColor{1, 1, 1}, {256, 256}, {256, 256}, &sel));
  const auto ids = identities(r), old = identities(before);
  EXPECT_NE(ids[0], old[0]);
  EXPECT_EQ(ids[1], old[1]);
  EXPECT_EQ(ids[2], old[2]);
  EXPECT_EQ(ids[3], old[3]);
  EXPECT_EQ(r.pixel_at(250, 250).a, 32768);  // coverage 1 x 32768 / 65535
  // A selection of another size is read at the same coordinates; beyond it nothing is selected.
  RasterRgba16 r2 = RasterRgba16::filled(512, 512, Rgba16{});
  const RasterU16 small = RasterU16::new_constant_plane(100, 100, 65535);
  ASSERT_TRUE(brush::paint_stroke(r2, {40.0f, 1.0f, 1.0f}, PaintColor{1, 1, 1}, {100, 50}, {100, 50}, &small));
  EXPECT_EQ(r2.pixel_at(95, 50).a, 65535);
  EXPECT_EQ(r2.pixel_at(105, 50).a, 0);
}

// Undo sharing on a 6000 x 4000 layer: a dab makes new only the tiles its rectangle meets.
TEST(PaintStroke, LargeLayerCopiesOnlyTouchedTiles) {
  RasterRgba16 layer = RasterRgba16::filled(6000, 4000, Rgba16{100, 200, 300, 65535});
  const RasterRgba16 undo = layer;
  auto rect = brush::paint_stroke(layer, {60.0f, 0.5f, 1.0f}, PaintColor{1, 0, 0}, {1024, 700}, {1024, 700}, nullptr);
  ASSERT_TRUE(rect);
  std::vector<size_t> touched = layer.tiles_in_rect(*rect);
  ASSERT_EQ(touched.size(), 2u);  // the dab straddles the line x = 1024
  const auto ids = identities(layer), old = identities(undo);
  for (size_t i = 0; i < ids.size(); ++i) {
    const bool in = std::find(touched.begin(), touched.end(), i) != touched.end();
    EXPECT_EQ(ids[i] != old[i], in) << i;
  }
  EXPECT_EQ(undo.pixel_at(1024, 700), (Rgba16{100, 200, 300, 65535}));
}

TEST(DabWeightTiles, MaskValues) {
  // Painting value 1 at coverage 0.5 over 0 stores 32,768; red's luminance at full coverage stores 13,933.
  RasterU16 mask = RasterU16::new_constant_plane(8, 8, 0);
  ASSERT_TRUE(brush::dab_weight_tiles(mask, {4.0f, 1.0f, 0.5f}, 1.0f, {4, 4}, nullptr));
  EXPECT_EQ(mask.pixel_at(3, 3), 32768);
  RasterU16 red = RasterU16::new_constant_plane(8, 8, 0);
  ASSERT_TRUE(brush::dab_weight_tiles(red, {4.0f, 1.0f, 1.0f}, 0.2126f * 1 + 0.7152f * 0 + 0.0722f * 0, {4, 4},
                                      nullptr));
  EXPECT_EQ(red.pixel_at(3, 3), 13933);
  // Black hides: painting 0 over a full mask at coverage 1.
  RasterU16 full = RasterU16::new_constant_plane(8, 8, 65535);
  ASSERT_TRUE(brush::dab_weight_tiles(full, {4.0f, 1.0f, 1.0f}, 0.0f, {4, 4}, nullptr));
  EXPECT_EQ(full.pixel_at(4, 4), 0);
  EXPECT_EQ(full.pixel_at(0, 0), 65535);
}

TEST(PaintStroke, RefusesValuesThatAreNotNumbers) {
  RasterRgba16 r = gradient(32, 32);
  const RasterRgba16 before = r;
  const struct {
    Brush b;
    DabPoint s, e;
    PaintColor col;
  } bad[] = {
      {{NaN, 0.5f, 1}, {5, 5}, {5, 5}, {1, 1, 1}},  {{Inf, 0.5f, 1}, {5, 5}, {5, 5}, {1, 1, 1}},
      {{10, NaN, 1}, {5, 5}, {5, 5}, {1, 1, 1}},    {{10, 0.5f, Inf}, {5, 5}, {5, 5}, {1, 1, 1}},
      {{10, 0.5f, 1}, {NaN, 5}, {5, 5}, {1, 1, 1}}, {{10, 0.5f, 1}, {5, 5}, {5, -Inf}, {1, 1, 1}},
      {{10, 0.5f, 1}, {5, 5}, {5, 5}, {NaN, 1, 1}},
  };
  for (const auto& c : bad) {
    auto res = brush::paint_stroke(r, c.b, c.col, c.s, c.e, nullptr);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), brush::BrushError::NotFinite);
  }
  // A finite segment that would need more dabs than any tool makes is refused, not laid for ever.
  auto long_segment = brush::paint_stroke(r, {10, 0.5f, 1}, PaintColor{1, 1, 1}, {0, 0}, {1e30f, 0}, nullptr);
  ASSERT_FALSE(long_segment);
  EXPECT_EQ(long_segment.error(), brush::BrushError::TooLong);
  RasterU16 mask = RasterU16::new_constant_plane(32, 32, 0);
  EXPECT_FALSE(brush::dab_weight_tiles(mask, {10, 0.5f, 1}, NaN, {5, 5}, nullptr));
  EXPECT_FALSE(brush::dab_weight_tiles(mask, {10, 0.5f, 1}, 1.0f, {Inf, 5}, nullptr));
  EXPECT_EQ(identities(r), identities(before));
  EXPECT_EQ(mask.pixel_at(5, 5), 0);
}

}  // namespace
