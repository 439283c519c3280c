// Ghost removal: thresholds and radii, the box blur and the dilation, and the masks of moved content.
#include <gtest/gtest.h>

#include "merge/ghost.h"

TEST(GhostRemoval, LevelsAndRadii) {
  EXPECT_EQ(merge::ghost_threshold(merge::GhostLevel::Low), 0.6f);
  EXPECT_EQ(merge::ghost_threshold(merge::GhostLevel::Medium), 0.35f);
  EXPECT_EQ(merge::ghost_threshold(merge::GhostLevel::High), 0.2f);
  struct Case {
    uint64_t w, h, r1, r2;
  } cases[] = {{6000, 4000, 9, 24}, {1000, 800, 2, 4}, {1666, 10, 2, 7}, {1667, 10, 3, 7}, {624, 10, 2, 2}, {625, 10, 2, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(merge::ghost_blur_radius(c.w, c.h), c.r1) << c.w;
    EXPECT_EQ(merge::ghost_grow_radius(c.w, c.h), c.r2) << c.w;
  }
}

TEST(GhostRemoval, BoxBlurSpreadsAColumnOverFive) {
  const uint64_t w = 12, h = 6;
  std::vector<float> m(w * h, 0.0f);
  for (uint64_t y = 0; y < h; ++y) m[y * w + 6] = 1.0f;
  const auto b = merge::box_blur(m, w, h, 2);
  for (uint64_t x = 0; x < w; ++x) EXPECT_NEAR(b[3 * w + x], x >= 4 && x <= 8 ? 0.2f : 0.0f, 1e-6f) << x;
  // At the border the repeated edge sample counts several times.
  std::vector<float> edge(w * h, 0.0f);
  for (uint64_t y = 0; y < h; ++y) edge[y * w] = 1.0f;
  EXPECT_NEAR(merge::box_blur(edge, w, h, 2)[2 * w], 0.6f, 1e-6f);
}

TEST(GhostRemoval, DilationGrowsASquareCutAtTheBorder) {
  const uint64_t w = 70, h = 6;  // more than one 64-pixel word a row
  std::vector<float> m(w * h, 0.0f);
  m[1 * w + 65] = 0.3f;
  const auto d = merge::dilate_mask(m, w, h, 2);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      EXPECT_EQ(d[y * w + x], (y <= 3 && x >= 63 && x <= 67) ? 1.0f : 0.0f) << x << "," << y;
}

namespace {

merge::HdrFrame flat(uint64_t w, uint64_t h, float v) { return {std::vector<Rgb>(w * h, Rgb{v, v, v}), w, h, 0}; }

}  // namespace

TEST(GhostRemoval, MaskCoversWhatMovedInAPhotoThatIsNotTheBase) {
  const uint64_t w = 120, h = 80;
  // Gains 4 (bright, the base where unclipped) and 1: the same scene, but a person in the darker photo.
  std::vector<merge::HdrFrame> frames = {flat(w, h, 0.4f), flat(w, h, 0.1f)};
  for (uint64_t y = 30; y < 40; ++y)
    for (uint64_t x = 50; x < 60; ++x) frames[1].pixels[y * w + x] = {0.5f, 0.5f, 0.5f};
  const std::vector<merge::Offset> zero(2);
  const std::vector<float> g = {4, 1};
  for (auto level : {merge::GhostLevel::Low, merge::GhostLevel::Medium, merge::GhostLevel::High}) {
    const auto masks = merge::ghost_masks(frames, zero, g, level);
    EXPECT_FALSE(masks[0]);  // the base photo is never masked
    ASSERT_TRUE(masks[1]);
    const auto& m = *masks[1];
    EXPECT_FLOAT_EQ(m[35 * w + 55], 1.0f);
    // r2 = 2: the mask falls to 0 at 2 x 2 + 1 = 5 pixels from the nearest detected pixel.
    EXPECT_GT(m[35 * w + 64], 0.0f);
    EXPECT_EQ(m[35 * w + 69], 0.0f);
    EXPECT_EQ(m[10 * w + 10], 0.0f);
  }
  EXPECT_FALSE(merge::ghost_masks(frames, zero, g, merge::GhostLevel::Off)[1]);
}

TEST(GhostRemoval, AgreeingOrClippedPhotosGetNoMask) {
  const uint64_t w = 64, h = 32;
  // Within 0.15 stops everywhere: nothing is detected, even at High (0.2).
  std::vector<merge::HdrFrame> close = {flat(w, h, 0.4f), flat(w, h, 0.1f * 1.1f)};
  auto m = merge::ghost_masks(close, std::vector<merge::Offset>(2), std::vector<float>{4, 1}, merge::GhostLevel::High);
  EXPECT_FALSE(m[0]);
  EXPECT_FALSE(m[1]);
  // The bright photo is clipped where the dark one differs: the dark one is the base there, nothing is detected.
  std::vector<merge::HdrFrame> clipped = {flat(w, h, 0.9f), flat(w, h, 0.05f)};
  m = merge::ghost_masks(clipped, std::vector<merge::Offset>(2), std::vector<float>{4, 1}, merge::GhostLevel::High);
  EXPECT_FALSE(m[0]);
  EXPECT_FALSE(m[1]);
}

TEST(GhostRemoval, ThreeHundredPhotosKeepTheirBasePhotos) {
  // Gains fall from 300 (photo 0) to 1; photos 0..279 are clipped, so photo 280 is every pixel's base. Photo 290
  // alone differs from it; positions beyond 255 must not wrap onto a clipped photo.
  const uint64_t w = 16, h = 8, n = 300;
  std::vector<merge::HdrFrame> frames;
  std::vector<float> g;
  for (uint64_t i = 0; i < n; ++i) {
    g.push_back(float(n - i));
    const float v = i < 280 ? 0.9f : 0.5f * g.back() / 20.0f;  // 280..299 agree on the common scale
    frames.push_back(flat(w, h, i == 290 ? v * 2.0f : v));  // one stop apart
  }
  const auto masks = merge::ghost_masks(frames, std::vector<merge::Offset>(n), g, merge::GhostLevel::Medium);
  for (uint64_t i = 0; i < n; ++i) EXPECT_EQ(masks[i].has_value(), i == 290) << i;
}
