// The synthesis's parts: dilation, valid centres, halving, the gradient mean, the search radii and window, and
// the vote's weights and tie-breaks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "inpaint/pyramid.h"
#include "inpaint/search.h"
#include "inpaint/vote.h"

namespace {

using namespace inpaint;
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(FillPyramid, DilationValidCentresAndHalving) {
  std::vector<uint8_t> corner(10 * 10, 0);
  corner[0] = 1;
  const std::vector<uint8_t> d = dilate7(corner, 10, 10);
  for (uint64_t y = 0; y < 10; ++y)
    for (uint64_t x = 0; x < 10; ++x) EXPECT_EQ(d[y * 10 + x], (x <= 3 && y <= 3) ? 1 : 0) << x << "," << y;

  // A sampling area exactly 7 x 7, clear of the edges, has one valid centre: its middle.
  std::vector<uint8_t> sample(12 * 12, 0);
  for (uint64_t y = 4; y < 11; ++y)
    for (uint64_t x = 3; x < 10; ++x) sample[y * 12 + x] = 1;
  const std::vector<uint8_t> v = valid_centres(sample, 12, 12);
  size_t count = 0;
  for (uint8_t b : v) count += b;
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(v[7 * 12 + 6], 1);
  EXPECT_EQ(valid_centres(std::vector<uint8_t>(6 * 40, 1), 40, 6), std::vector<uint8_t>(6 * 40, 0)) << "too low";

  // Odd sizes halve upwards; the hole grows and the sampling area keeps away from it.
  std::vector<uint8_t> hole(7 * 5, 0), all(7 * 5, 1);
  hole[2 * 7 + 3] = 1;
  HalvedMasks m = downsample_masks(hole, all, 7, 5);
  EXPECT_EQ(m.width, 4u);
  EXPECT_EQ(m.height, 3u);
  EXPECT_EQ(m.hole[1 * 4 + 1], 1);  // window columns 1..3, rows 1..3
  EXPECT_EQ(m.hole[1 * 4 + 2], 1);  // window columns 3..5
  EXPECT_EQ(m.hole[0], 0);
  EXPECT_EQ(m.sample[1 * 4 + 1], 0);
  EXPECT_EQ(m.sample[0], 1);
  HalvedMasks one = downsample_masks({0}, {1}, 1, 1);
  EXPECT_EQ(one.width, 1u);
  EXPECT_EQ(one.height, 1u);
}

TEST(FillPyramid, GradientsSkipTheHoleAndThinImages) {
  // A horizontal ramp: gx is the luma step wherever its three pixels are known, 0 for a one-pixel-wide image.
  const uint64_t w = 12, h = 3;
  std::vector<RgbaF32> px(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) px[y * w + x] = {x / 20.0f, x / 20.0f, x / 20.0f, 0.5f};
  std::vector<uint8_t> hole(w * h, 0);
  const std::vector<float> f = level0_features(px, hole, w, h, 2);
  EXPECT_NEAR(f[(1 * w + 5) * FEATURES + 3], GRADIENT_WEIGHT * 255.0f / 20.0f, 1e-2f);
  EXPECT_NEAR(f[(1 * w + 5) * FEATURES + 4], 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(f[(1 * w + 5) * FEATURES + 5], 0.5f);
  const std::vector<float> thin = level0_features(std::vector<RgbaF32>(h, RgbaF32{0.1f, 0.9f, 0.3f, 1}),
                                                  std::vector<uint8_t>(h, 0), 1, h, 2);
  for (uint64_t y = 0; y < h; ++y) EXPECT_EQ(thin[y * FEATURES + 3], 0.0f);
  // Samples next to the hole are absent: a window lying in and around it averages nothing.
  std::vector<std::optional<float>> vals(5 * 1);
  vals[0] = 4.0f;
  vals[4] = 8.0f;
  const std::vector<float> mean = box_mean_gradient(vals, 5, 1, 1, 1);
  EXPECT_FLOAT_EQ(mean[0], 4.0f);
  EXPECT_FLOAT_EQ(mean[2], 0.0f);
  EXPECT_FLOAT_EQ(mean[4], 8.0f);
  // A coarse pixel over hole pixels only: colour 0, the gradient of its fine centre.
  std::vector<float> feats(3 * 3 * FEATURES, 1.0f);
  feats[(1 * 3 + 1) * FEATURES + 3] = 9.0f;
  feats[0 * FEATURES + 3] = 7.0f;
  PyramidLevel fine = PyramidLevel::make(3, 3, feats, std::vector<uint8_t>(9, 1), std::vector<uint8_t>(9, 0));
  float out[FEATURES];
  downsample_feature(fine, 2, 0, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[5], 0.0f);
  EXPECT_EQ(out[3], 7.0f);
}

TEST(FillSearch, RadiiAndTheClippedWindow) {
  EXPECT_EQ(search_radii(100, 10), (std::vector<int32_t>{100, 50, 25, 13, 6, 3, 2}));
  EXPECT_EQ(search_radii(7, 7), (std::vector<int32_t>{7, 4, 2}));
  EXPECT_EQ(search_radii(9, 2), (std::vector<int32_t>{9, 5, 2, 1}));
  // Target (0, 0) is compared over its 4 x 4 window: the mean over 16 pixels.
  const uint64_t w = 10, h = 10;
  std::vector<float> f(w * h * FEATURES, 0.0f);
  for (uint64_t y = 6; y < 10; ++y)
    for (uint64_t x = 6; x < 10; ++x) f[(y * w + x) * FEATURES] = 2.0f;  // what source (6, 6) lays over it
  std::vector<uint8_t> hole(w * h, 0);
  hole[0] = 1;
  PyramidLevel l = PyramidLevel::make(w, h, f, hole, std::vector<uint8_t>(w * h, 0));
  EXPECT_FLOAT_EQ(patch_distance(l, 0, 6 * w + 6, INF), 4.0f);
  EXPECT_EQ(patch_distance(l, 0, 6 * w + 6, 1.0f), INF) << "cut short past bound times n";
  // Masked: only unmasked window pixels count; none gives 0.
  std::vector<uint8_t> mask(w * h, 1);
  EXPECT_EQ(patch_distance_masked(l, mask.data(), 0, 6 * w + 6, INF), 0.0f);
  mask[0] = 0;
  EXPECT_FLOAT_EQ(patch_distance_masked(l, mask.data(), 0, 6 * w + 6, INF), 4.0f);
  l.feature(3 * w + 3)[0] = 2.0f;  // now equal to its partner (9, 9)
  mask[3 * w + 3] = 0;
  EXPECT_FLOAT_EQ(patch_distance_masked(l, mask.data(), 0, 6 * w + 6, INF), 2.0f);
}

TEST(FillSearch, OneValidCentreKeepsEveryTargetOnIt) {
  const uint64_t w = 20, h = 12;
  std::vector<uint8_t> hole(w * h, 0), sample(w * h, 0);
  for (uint64_t y = 3; y < 10; ++y)
    for (uint64_t x = 2; x < 9; ++x) sample[y * w + x] = 1;
  hole[6 * w + 15] = 1;
  PyramidLevel l = PyramidLevel::make(w, h, std::vector<float>(w * h * FEATURES, 1.0f), hole, sample);
  ASSERT_EQ(l.valid_list, (std::vector<uint32_t>{6 * 20 + 5}));
  Nnf field{std::vector<uint32_t>(l.targets.size(), 6 * 20 + 5), std::vector<float>(l.targets.size(), INF)};
  search(l, field, nullptr, 42);
  for (size_t k = 0; k < field.sources.size(); ++k) {
    EXPECT_EQ(field.sources[k], 6u * 20 + 5);
    EXPECT_EQ(field.distances[k], 0.0f);
  }
}

TEST(FillVote, WeightsTiesAndMasks) {
  // A 9 x 9 level whose only hole pixel is the centre; every target points at the one source centre (4, 4)
  // of a 9 x 9 sampling layout, so the proposals differ only in distance.
  const uint64_t w = 9, h = 9;
  std::vector<uint8_t> hole(w * h, 0);
  hole[4 * w + 4] = 1;
  std::vector<float> f(w * h * FEATURES, 0.0f);
  for (size_t p = 0; p < w * h; ++p) f[p * FEATURES] = static_cast<float>(p);
  PyramidLevel l = PyramidLevel::make(w, h, f, hole, std::vector<uint8_t>(w * h, 1));
  ASSERT_EQ(l.targets.size(), 49u);
  Nnf field{std::vector<uint32_t>(49, 4 * 9 + 4), std::vector<float>(49, INF)};
  const std::vector<uint32_t> centre{4 * 9 + 4};
  // All infinite: plain mean of the proposals, here the features of the source's 7 x 7 block mirrored.
  auto r = vote_par(l, field, centre, nullptr, false);
  ASSERT_TRUE(r[0]);
  EXPECT_FLOAT_EQ((*r[0])[0], 40.0f);
  // One finite distance among infinite ones: exactly its proposal. Target k at window position (dx, dy) proposes
  // the source's pixel (4 - dx, 4 - dy).
  field.distances[0] = 3.0f;  // target (1, 1): dx = dy = -3, proposes pixel (7, 7)
  r = vote_par(l, field, centre, nullptr, false);
  EXPECT_FLOAT_EQ((*r[0])[0], 7.0f * 9 + 7);
  // Final vote: the smallest distance wins, ties to the upper row, then further left.
  field.distances.assign(49, 5.0f);
  field.distances[10] = 1.0f;  // target (4, 2)
  field.distances[30] = 1.0f;  // target (3, 5)
  r = vote_par(l, field, centre, nullptr, true);
  EXPECT_FLOAT_EQ((*r[0])[0], 6.0f * 9 + 4) << "target (4, 2) is dx 0, dy -2: pixel (4, 6)";
  // All distances 0: s is 0.01 and the weights are equal.
  field.distances.assign(49, 0.0f);
  EXPECT_FLOAT_EQ((*vote_par(l, field, centre, nullptr, false)[0])[0], 40.0f);
  // A mask that hides every centre leaves no proposal; an empty list changes nothing.
  std::vector<uint8_t> mask(w * h, 1);
  EXPECT_FALSE(vote_par(l, field, centre, mask.data(), false)[0]);
  EXPECT_EQ(vote(l, field, {}, nullptr, false), 0.0f);
  // The change is the mean absolute r, g, b change over the listed pixels; the pixel's own value is one of the
  // 49 proposals (the source block covers it).
  l.feature(4 * 9 + 4)[0] = 100.0f;
  const float voted = 40.0f + 60.0f / 49.0f;
  EXPECT_NEAR(vote(l, field, centre, nullptr, false), (100.0f - voted) / 3.0f, 1e-4f);
  EXPECT_NEAR(l.feature(4 * 9 + 4)[0], voted, 1e-4f);
}

}  // namespace
