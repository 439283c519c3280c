#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "heal/heal.h"
#include "heal/patch.h"

namespace {

uint16_t q(float v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

RasterRgba16 image_of(uint64_t w, uint64_t h, auto&& colour) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const auto c = colour(x, y);
      r.pixel_mut(x, y) = Rgba16{q(c[0]), q(c[1]), q(c[2]), 65535};
    }
  return r;
}

float channel(const RasterRgba16& r, uint64_t x, uint64_t y, int c) { return r.pixel_at(x, y)[c] / 65535.0f; }

TEST(HealFromOffset, BorderDifferenceIsSpreadOverTheArea) {
  // Source darker by a constant than the target: the membrane carries the constant over the area, so the heal
  // gives back the target's own gradient; the blemish inside is gone.
  const auto scene = [](uint64_t x, uint64_t y) {
    return std::array<float, 3>{0.2f + 0.002f * x, 0.3f + 0.001f * y, x >= 100 ? 0.3f : 0.6f};
  };
  RasterRgba16 image = image_of(200, 100, scene);
  for (uint64_t y = 40; y < 50; ++y)
    for (uint64_t x = 30; x < 40; ++x) image.pixel_mut(x, y) = Rgba16{0, 0, 0, 65535};
  RasterRgba16 target = image;
  const PixelRect rect{25, 35, 45, 55};
  std::vector<float> weights(20 * 20, 0.0f);
  for (uint64_t y = 3; y < 17; ++y)
    for (uint64_t x = 3; x < 17; ++x) weights[y * 20 + x] = 1.0f;
  // The source at +120 columns has a blue of 0.3 instead of 0.6 and the red of 0.24 further on.
  ASSERT_TRUE(heal_from_offset(target, image, rect, weights, SourceOffset{120, 0}, false).ok());
  for (uint64_t y = 35; y < 55; ++y)
    for (uint64_t x = 25; x < 45; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(channel(target, x, y, c), scene(x, y)[c], 3e-3f) << x << "," << y;
}

TEST(HealFromOffset, MixesByWeightAndCompositesOverWhenAsked) {
  // Every cell inside: no solve, each cell takes the plain source; the offset beyond the right edge repeats
  // the edge column.
  struct Case {
    bool over;
    uint16_t alpha;
    float weight;
    float want_r, want_a;
  };
  const float src = 0.8f, dst = 0.2f;
  for (const Case& c : {Case{false, 65535, 1.0f, src, 1.0f}, Case{false, 30000, 1.0f, src, 30000 / 65535.0f},
                        Case{false, 65535, 0.5f, 0.5f, 1.0f}, Case{true, 0, 0.5f, src, 0.5f},
                        Case{true, 65535, 0.5f, 0.5f, 1.0f}, Case{true, 65535, 0.001f, dst, 1.0f}}) {
    RasterRgba16 image = RasterRgba16::filled_rgba16(8, 8, Rgba16{q(dst), q(dst), q(dst), c.alpha});
    for (uint64_t y = 0; y < 8; ++y) image.pixel_mut(7, y) = Rgba16{q(src), q(src), q(src), 65535};
    RasterRgba16 target = image;
    std::vector<float> weights(4, c.weight);
    ASSERT_TRUE(heal_from_offset(target, image, PixelRect{1, 1, 3, 3}, weights, SourceOffset{100, 0}, c.over).ok());
    EXPECT_NEAR(channel(target, 1, 1, 0), c.want_r, 1e-4f) << c.over << " " << c.weight;
    EXPECT_NEAR(channel(target, 2, 2, 3), c.want_a, 1e-4f) << c.over << " " << c.weight;
    EXPECT_EQ(target.pixel_at(0, 0), image.pixel_at(0, 0));
  }
}

TEST(HealFromOffset, RefusesWhatItCannotReadAndChangesNothing) {
  RasterRgba16 image = RasterRgba16::filled_rgba16(300, 300, Rgba16{100, 200, 300, 65535});
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    PixelRect rect;
    std::vector<float> weights;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{290, 0, 310, 10}, std::vector<float>(200, 1.0f), false},   // wider than the image
      {{0, 295, 5, 305}, std::vector<float>(50, 1.0f), false},     // lower than the image
      {{0, 0, 10, 10}, std::vector<float>(99, 1.0f), false},       // one weight short
      {{0, 0, 2, 2}, {1.0f, inf, 1.0f, 1.0f}, false},              // an infinite weight
      {{0, 0, 2, 2}, {nan, nan, nan, nan}, true},                  // NaN weights are outside: nothing to heal
      {{5, 5, 5, 9}, {}, true},                                    // empty rectangle
  };
  for (const Case& c : cases) {
    RasterRgba16 target = image;
    EXPECT_EQ(heal_from_offset(target, image, c.rect, c.weights, SourceOffset{3, 3}, false).ok(), c.ok);
    EXPECT_EQ(target.tiles[0].identity(), image.tiles[0].identity());
  }
}

TEST(HealFromOffset, OnlyTilesWithHealedCellsAreCopied) {
  // 6000 x 4000 layer sharing one tile everywhere: a heal across a tile corner copies the four tiles it touches.
  RasterRgba16 image = RasterRgba16::filled_rgba16(6000, 4000, Rgba16{1000, 2000, 3000, 65535});
  RasterRgba16 target = image;
  const PixelRect rect{500, 500, 530, 530};  // crosses the tile corner at (512, 512)
  std::vector<float> weights(30 * 30, 0.0f);
  for (uint64_t y = 5; y < 25; ++y)
    for (uint64_t x = 5; x < 25; ++x) weights[y * 30 + x] = 1.0f;
  ASSERT_TRUE(heal_from_offset(target, image, rect, weights, SourceOffset{40, 0}, false).ok());
  std::set<size_t> changed;
  for (size_t i = 0; i < target.tiles.size(); ++i)
    if (target.tiles[i].identity() != image.tiles[i].identity()) changed.insert(i);
  const size_t across = target.tiles_x;
  EXPECT_EQ(changed, (std::set<size_t>{1 * across + 1, 1 * across + 2, 2 * across + 1, 2 * across + 2}));
}

RasterU16 mask_of(uint64_t w, uint64_t h, PixelRect on, uint16_t value) {
  RasterU16 m = RasterU16::new_constant_plane(w, h, 0);
  for (uint64_t y = on.y0; y < on.y1; ++y)
    for (uint64_t x = on.x0; x < on.x1; ++x) m.pixel_mut(x, y) = value;
  return m;
}

TEST(Patch, SourceModeRepairsTheMaskFromWhereTheDragPoints) {
  // Stripes of period 8 across x; a blot on them. Dragging the selection 16 columns on keeps the period.
  const auto stripes = [](uint64_t x, uint64_t) {
    const float v = (x / 4) % 2 ? 0.8f : 0.3f;
    return std::array<float, 3>{v, v * 0.5f, 0.4f};
  };
  RasterRgba16 image = image_of(120, 80, stripes);
  for (uint64_t y = 30; y < 40; ++y)
    for (uint64_t x = 40; x < 52; ++x) image.pixel_mut(x, y) = Rgba16{65535, 0, 65535, 65535};
  const RasterU16 mask = mask_of(120, 80, {38, 28, 54, 42}, 65535);
  RasterRgba16 target = image;
  const auto rect = patch_apply(target, image, mask, 32, 0, false, false);
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, (PixelRect{36, 26, 56, 44}));
  for (uint64_t y = 28; y < 42; ++y)
    for (uint64_t x = 38; x < 54; ++x) ASSERT_NEAR(channel(target, x, y, 0), stripes(x, y)[0], 2e-3f) << x << "," << y;
}

TEST(Patch, DestinationModeCoversTheMovedAreaWithTheSelection) {
  const auto ramp = [](uint64_t x, uint64_t y) { return std::array<float, 3>{0.1f + 0.004f * x, 0.5f, 0.2f + 0.003f * y}; };
  RasterRgba16 image = image_of(120, 80, ramp);
  for (uint64_t y = 50; y < 56; ++y)
    for (uint64_t x = 70; x < 76; ++x) image.pixel_mut(x, y) = Rgba16{0, 65535, 0, 65535};
  // The clean selection at (20..30, 45..60) dragged by (50, 0) lands on the green square.
  const RasterU16 mask = mask_of(120, 80, {20, 45, 30, 60}, 65535);
  RasterRgba16 target = image;
  const auto rect = patch_apply(target, image, mask, 50, 0, true, false);
  ASSERT_TRUE(rect);
  EXPECT_EQ(*rect, (PixelRect{68, 43, 82, 62}));
  for (uint64_t y = 50; y < 56; ++y)
    for (uint64_t x = 70; x < 76; ++x) EXPECT_NEAR(channel(target, x, y, 1), 0.5f, 2e-3f);
  EXPECT_EQ(target.pixel_at(25, 50), image.pixel_at(25, 50));  // the source is only read
}

TEST(Patch, RefusalsAndTheSmallestArea) {
  RasterRgba16 image = RasterRgba16::filled_rgba16(64, 64, Rgba16{9000, 9000, 9000, 65535});
  const RasterU16 full = mask_of(64, 64, {10, 10, 20, 20}, 65535);
  struct Case {
    const char* what;
    uint64_t iw, ih;
    RasterU16 mask;
    int64_t dx, dy;
  };
  const std::vector<Case> refused = {
      {"no drag", 64, 64, full, 0, 0},
      {"two pixels wide", 2, 64, mask_of(2, 64, {0, 0, 2, 2}, 65535), 1, 0},
      {"two pixels high", 64, 2, mask_of(64, 2, {0, 0, 2, 2}, 65535), 1, 0},
      {"mask of another size", 64, 64, mask_of(63, 64, {10, 10, 20, 20}, 65535), 5, 0},
      {"mask at 65 or less", 64, 64, mask_of(64, 64, {10, 10, 20, 20}, 65), 5, 0},
  };
  for (const Case& c : refused) {
    RasterRgba16 img = RasterRgba16::filled_rgba16(c.iw, c.ih, Rgba16{9000, 9000, 9000, 65535});
    RasterRgba16 target = img;
    EXPECT_FALSE(patch_apply(target, img, c.mask, c.dx, c.dy, false, false)) << c.what;
    EXPECT_FALSE(patch_apply(target, img, c.mask, c.dx, c.dy, true, false)) << c.what;
  }
  {
    // The longest drag: the mask moved off the image heals nothing; a source off the image repeats the edge
    // column, whose difference to the surroundings the membrane carries, so the area meets them again.
    RasterRgba16 img = image;
    for (uint64_t y = 0; y < 64; ++y) img.pixel_mut(0, y) = Rgba16{1000, 2000, 3000, 65535};
    for (uint64_t y = 12; y < 16; ++y) img.pixel_mut(14, y) = Rgba16{65535, 0, 0, 65535};
    RasterRgba16 target = img;
    EXPECT_FALSE(patch_apply(target, img, full, INT64_MIN, 0, true, false));
    ASSERT_TRUE(patch_apply(target, img, full, INT64_MIN, 0, false, false));
    EXPECT_NEAR(target.pixel_at(14, 13).r, 9000, 2);
    EXPECT_NEAR(target.pixel_at(14, 13).g, 9000, 2);
  }
  // One pixel of 66 heals a 5 x 5 rectangle; at the corner the image edge cuts it to 3 x 3.
  RasterRgba16 target = image;
  EXPECT_EQ(patch_apply(target, image, mask_of(64, 64, {30, 30, 31, 31}, 66), 5, 0, false, false),
            (PixelRect{28, 28, 33, 33}));
  EXPECT_EQ(patch_apply(target, image, mask_of(64, 64, {0, 0, 1, 1}, 66), 5, 0, false, false),
            (PixelRect{0, 0, 3, 3}));
  const MaskBox empty = patch_mask_bounds(mask_of(64, 64, {0, 0, 64, 64}, 65));
  EXPECT_GE(empty.x0, empty.x1);
}

}  // namespace
