#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brush/brush_fixture.h"
#include "brush/clone.h"

namespace {

using brush::Brush;
using namespace brush_fixture;

TEST(CloneStamp, CopiesSourcePixelsWithoutBlur) {
  const RasterRgba16 source = gradient(64, 64);  // opaque enough: alpha at least 20000
  RasterRgba16 opaque = source;
  for (uint64_t y = 0; y < 64; ++y)
    for (uint64_t x = 0; x < 64; ++x) opaque.pixel_mut(x, y).a = 65535;
  RasterRgba16 target = RasterRgba16::filled(64, 64, Rgba16{1, 2, 3, 65535});
  // A hard dab at (20, 20) with offset (7, -5): at full coverage each pixel becomes the source pixel it reads.
  ASSERT_TRUE(brush::clone_stamp_stroke(target, opaque, 7.0f, -5.0f, {8.0f, 1.0f, 1.0f}, {20, 20}, {20, 20},
                                        nullptr));
  for (uint64_t y = 18; y < 22; ++y)
    for (uint64_t x = 18; x < 22; ++x) EXPECT_EQ(target.pixel_at(x, y), opaque.pixel_at(x + 7, y - 5)) << x << "," << y;
  // Source positions outside the source leave the pixels as they were.
  RasterRgba16 edge = RasterRgba16::filled(64, 64, Rgba16{1, 2, 3, 65535});
  ASSERT_TRUE(brush::clone_stamp_stroke(edge, opaque, 50.0f, 0.0f, {8.0f, 1.0f, 1.0f}, {20, 20}, {20, 20},
                                        nullptr));
  EXPECT_EQ(edge.pixel_at(19, 19), (Rgba16{1, 2, 3, 65535}));
}

TEST(CloneStamp, TransparentSourceChangesNothing) {
  const RasterRgba16 source = RasterRgba16::filled(32, 32, Rgba16{65535, 0, 0, 0});
  RasterRgba16 target = gradient(32, 32);
  const auto before = identities(target);
  const RasterRgba16 orig = target;
  ASSERT_TRUE(brush::clone_stamp_stroke(target, source, 3.0f, 3.0f, {10.0f, 0.5f, 1.0f}, {10, 10}, {14, 12},
                                        nullptr));
  EXPECT_TRUE(same_pixels(target, orig));
}

// Cloning a layer onto itself from the stroke's snapshot: the dabs copy the starting pixels, never what the same
// stroke has just painted, and the snapshot keeps its tiles.
TEST(CloneStamp, OwnLayerReadsTheStrokesStartingPixels) {
  RasterRgba16 layer = gradient(80, 40);
  for (uint64_t y = 0; y < 40; ++y)
    for (uint64_t x = 0; x < 80; ++x) layer.pixel_mut(x, y).a = 65535;
  const RasterRgba16 snapshot = layer;
  const auto snap_ids = identities(snapshot);
  // Offset one dab spacing to the left; the stroke runs right, so each dab reads where the previous one painted.
  const Brush b{10.0f, 1.0f, 1.0f};  // spacing 1.2 -> offset 1 after rounding
  ASSERT_TRUE(brush::clone_stamp_stroke(layer, snapshot, -1.0f, 0.0f, b, {20, 20}, {40, 20}, nullptr));
  for (uint64_t x = 22; x < 38; ++x) EXPECT_EQ(layer.pixel_at(x, 19), snapshot.pixel_at(x - 1, 19)) << x;
  EXPECT_EQ(identities(snapshot), snap_ids);
}

// Given the layer itself as the source, a dab reads the layer as it was when the call began, never the pixels
// it is painting, on the calling thread and on the pool alike.
TEST(CloneStamp, TargetAsItsOwnSource) {
  for (float size : {20.0f, 300.0f}) {
    RasterRgba16 layer = gradient(400, 400);
    for (uint64_t y = 0; y < 400; ++y)
      for (uint64_t x = 0; x < 400; ++x) layer.pixel_mut(x, y).a = 65535;
    RasterRgba16 from_snapshot = layer;
    const RasterRgba16 snapshot = layer;
    const Brush b{size, 0.7f, 1.0f};
    ASSERT_TRUE(brush::clone_stamp_stroke(layer, layer, -1.0f, 0.0f, b, {200, 200}, {200, 200}, nullptr));
    ASSERT_TRUE(brush::clone_stamp_stroke(from_snapshot, snapshot, -1.0f, 0.0f, b, {200, 200}, {200, 200}, nullptr));
    EXPECT_TRUE(same_pixels(layer, from_snapshot)) << size;
  }
}

TEST(FillKSourceTile, WhiteWithTheSnapshotsAlpha) {
  const RasterRgba16 snapshot = gradient(600, 300);
  RasterRgba16 k = RasterRgba16::filled(600, 300, Rgba16{});
  const auto before = identities(k);
  ASSERT_TRUE(brush::fill_k_source_tile(k, snapshot, {256, 0, 512, 256}));
  const auto after = identities(k);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i] != before[i], i == 1) << i;
  EXPECT_EQ(k.pixel_at(300, 100), (Rgba16{65535, 65535, 65535, snapshot.pixel_at(300, 100).a}));
  EXPECT_EQ(k.pixel_at(100, 100), (Rgba16{}));
  // A snapshot of another size is refused and the K source stays as it was.
  auto res = brush::fill_k_source_tile(k, gradient(599, 300), {0, 0, 256, 256});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), brush::BrushError::SizeMismatch);
  EXPECT_EQ(identities(k), after);
}

TEST(CloneStamp, RefusesOffsetsThatAreNotNumbers) {
  RasterRgba16 t = gradient(16, 16);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (auto [ox, oy] : {std::pair{nan, 0.0f}, std::pair{0.0f, inf}}) {
    auto res = brush::clone_stamp_stroke(t, t, ox, oy, {6.0f, 0.5f, 1.0f}, {5, 5}, {5, 5}, nullptr);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), brush::BrushError::NotFinite);
  }
}

}  // namespace
