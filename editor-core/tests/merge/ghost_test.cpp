// Ghost removal: thresholds and radii, the box blur and the dilation, and the masks of moved content.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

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

namespace {

uint64_t clamp_at(int64_t i, uint64_t n) { return uint64_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1)); }

// The masks worked out over whole photos, as the merge made them before it worked in bands of rows: every photo's
// blurred channels held at once.
std::vector<merge::GhostMask> whole_photo_masks(std::span<const merge::HdrFrame> frames,
                                                std::span<const merge::Offset> offsets, std::span<const float> g,
                                                merge::GhostLevel level) {
  const size_t n = frames.size();
  std::vector<merge::GhostMask> masks(n);
  const float threshold = merge::ghost_threshold(level);
  const uint64_t w = frames[0].width, h = frames[0].height;
  const uint64_t r1 = merge::ghost_blur_radius(w, h), r2 = merge::ghost_grow_radius(w, h);
  std::vector<uint64_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return g[b] < g[a]; });
  std::vector<std::array<std::vector<float>, 3>> channels(n);
  std::vector<std::vector<uint8_t>> clipped(n, std::vector<uint8_t>(w * h));
  for (size_t i = 0; i < n; ++i) {
    std::array<std::vector<float>, 3> raw;
    for (auto& c : raw) c.resize(w * h);
    for (uint64_t p = 0; p < w * h; ++p) {
      const int64_t x = int64_t(p % w) + offsets[i].dx, y = int64_t(p / w) + offsets[i].dy;
      const Rgb& v = frames[i].pixels[clamp_at(y, h) * w + clamp_at(x, w)];
      for (int c = 0; c < 3; ++c) raw[c][p] = v[c] / g[i];
      clipped[i][p] = x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h) || std::max({v[0], v[1], v[2]}) >= 0.8f;
    }
    for (int c = 0; c < 3; ++c) channels[i][c] = merge::box_blur(raw[c], w, h, r1);
  }
  std::vector<uint64_t> base(w * h);
  for (uint64_t p = 0; p < w * h; ++p) {
    base[p] = order.back();
    for (uint64_t i : order)
      if (!clipped[i][p]) {
        base[p] = i;
        break;
      }
  }
  for (size_t i = 0; i < n; ++i) {
    std::vector<float> detected(w * h, 0.0f);
    bool any = false;
    for (uint64_t p = 0; p < w * h; ++p) {
      const uint64_t bp = base[p];
      if (bp == i || clipped[i][p]) continue;
      const float eps = 0.006f / std::min(g[i], g[bp]);
      float d = 0;
      for (int c = 0; c < 3; ++c)
        d = std::max(d, std::abs(std::log2((std::max(channels[i][c][p], 0.0f) + eps) /
                                           (std::max(channels[bp][c][p], 0.0f) + eps))));
      if (d > threshold) detected[p] = 1.0f, any = true;
    }
    if (any) masks[i] = merge::box_blur(merge::dilate_mask(detected, w, h, r2), w, h, r2);
  }
  return masks;
}

}  // namespace

// The detection in bands of rows finds what the whole photos show: the same masks at every band size, moved
// content lying across the seams between bands, frames offset against the reference, and clipped corners.
TEST(GhostRemoval, MasksMadeInBandsOfRowsAreThoseOfTheWholePhotos) {
  const uint64_t w = 173, h = 301;
  std::vector<merge::HdrFrame> frames;
  const std::vector<float> g = {4, 2, 1};
  for (size_t i = 0; i < g.size(); ++i) {
    merge::HdrFrame f{std::vector<Rgb>(w * h), w, h, 0};
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        // A scene of smooth tones and fine texture on the common scale, shown at each photo's exposure.
        const float scene = 0.02f + 0.015f * float(x) / float(w) + 0.01f * float((x * 7 + y * 13) % 11) / 11.0f;
        const float v = std::min(1.0f, scene * g[i] * 4.0f);
        f.pixels[y * w + x] = {v, v * 0.9f, v * 1.1f};
      }
    frames.push_back(std::move(f));
  }
  // Something moved in the middle photo across rows 50..80 (the first seam at 64), and in the darkest photo
  // across rows 120..140 and at the bottom edge.
  for (uint64_t y = 50; y < 80; ++y)
    for (uint64_t x = 20; x < 60; ++x) frames[1].pixels[y * w + x] = {0.6f, 0.1f, 0.1f};
  for (uint64_t y = 120; y < 140; ++y)
    for (uint64_t x = 100; x < 170; ++x) frames[2].pixels[y * w + x] = {0.01f, 0.3f, 0.02f};
  // A thin line just above the seam at 100 rows: what the next band detects of it comes through its blur alone.
  for (uint64_t y = 97; y < 100; ++y)
    for (uint64_t x = 90; x < 160; ++x) frames[1].pixels[y * w + x] = {0.5f, 0.5f, 0.5f};
  for (uint64_t y = 290; y < h; ++y)
    for (uint64_t x = 0; x < 30; ++x) frames[2].pixels[y * w + x] = {0.4f, 0.4f, 0.01f};
  const std::vector<merge::Offset> offsets = {{0, 0}, {1, -2}, {-3, 1}};

  const auto want = whole_photo_masks(frames, offsets, g, merge::GhostLevel::Medium);
  ASSERT_TRUE(want[1] && want[2]);
  // Bands of 64 rows (the least), of 100, and one band for the whole photo.
  const auto& line = *want[1];
  EXPECT_GT(line[101 * w + 120], 0.0f);
  for (const uint64_t band : {uint64_t(64), uint64_t(100), h}) {
    SCOPED_TRACE(band);
    const auto got = merge::ghost_masks(frames, offsets, g, merge::GhostLevel::Medium, band * frames.size() * w * 13);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].has_value(), want[i].has_value()) << i;
      if (!got[i]) continue;
      float most = 0;
      for (uint64_t p = 0; p < w * h; ++p) most = std::max(most, std::abs((*got[i])[p] - (*want[i])[p]));
      EXPECT_LT(most, 1e-5f) << "photo " << i;
    }
  }
}

// The plan counts the detection's bands, bits and masks, not three planes a pixel per photo: ten 24 MP photos
// plan well under 2 GB for ghost removal.
TEST(GhostRemoval, TheMemoryPlanOfTenLargePhotosIsTheirMasksAndABand) {
  const uint64_t w = 6000, h = 4000, n = 10;
  const double px = double(w) * double(h);
  const double plan = double(merge::ghost_memory(n, w, h));
  EXPECT_GT(plan, px * 4.0 * double(n));  // every photo's mask
  EXPECT_LT(plan, px * 4.0 * double(n) + px * 16.0 + 320.0 * (1 << 20));
}
