#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/boxmean.h"
#include "develop/zone_smooth.h"

namespace {

std::vector<float> random_plane(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> p(n);
  for (float& v : p) v = d(rng);
  return p;
}

double direct_mean(const std::vector<float>& p, size_t w, size_t h, size_t x, size_t y, size_t r) {
  double s = 0;
  size_t n = 0;
  for (size_t yy = y >= r ? y - r : 0; yy <= std::min(h - 1, y + r); ++yy)
    for (size_t xx = x >= r ? x - r : 0; xx <= std::min(w - 1, x + r); ++xx) s += p[yy * w + xx], ++n;
  return s / double(n);
}

TEST(BoxMean, MatchesClippedWindowMeans) {
  // 65 columns: the last 64-column strip is one column wide.
  for (size_t w : {65u, 130u, 7u}) {
    const size_t h = 23;
    std::vector<float> p = random_plane(w * h, uint32_t(w));
    for (size_t r : {1u, 2u, 8u, 40u}) {
      std::vector<float> m = box_mean_f32(p, w, h, r);
      ASSERT_EQ(m.size(), w * h);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) ASSERT_NEAR(m[y * w + x], direct_mean(p, w, h, x, y, r), 1e-6) << w << " " << r;
    }
  }
}

TEST(BoxMean, EdgeCases) {
  std::vector<float> p = random_plane(12 * 5, 3);
  EXPECT_EQ(box_mean_f32(p, 12, 5, 0), p);
  // Corner with r = 1: the 2 x 2 samples inside, divided by 4.
  std::vector<float> m = box_mean_f32(p, 12, 5, 1);
  EXPECT_FLOAT_EQ(m[0], float((double(p[0]) + p[1] + p[12] + p[13]) / 4.0));
  // A radius reaching every sample gives the global mean.
  double all = 0;
  for (float v : p) all += v;
  for (float v : box_mean_f32(p, 12, 5, 11)) EXPECT_NEAR(v, all / 60.0, 1e-6);
  EXPECT_EQ(box_mean_f32(std::vector<float>{0.3f}, 1, 1, 9), std::vector<float>{0.3f});
  std::vector<float> c(40 * 30, 0.1f);
  for (float v : box_mean_f32(c, 40, 30, 6)) EXPECT_EQ(v, 0.1f);
  EXPECT_TRUE(box_mean_f32(p, 0, 5, 1).empty());
  EXPECT_TRUE(box_mean_f32(p, 12, 0, 1).empty());
}

TEST(ZoneSmoothing, ConstantStepAndShapes) {
  std::vector<float> c(20 * 15, 42.5f);
  for (float v : bw::smooth_plane(c, 20, 15)) EXPECT_NEAR(v, 42.5f, 1e-4f);
  // A step of 20 units stays sharp: neighbours across it weigh about 4e-6 of their same-side peers.
  std::vector<float> s(20 * 10);
  for (size_t y = 0; y < 10; ++y)
    for (size_t x = 0; x < 20; ++x) s[y * 20 + x] = x < 10 ? 40.0f : 60.0f;
  std::vector<float> o = bw::smooth_plane(s, 20, 10);
  EXPECT_NEAR(o[5 * 20 + 9], 40.0f, 1e-3f);
  EXPECT_NEAR(o[5 * 20 + 10], 60.0f, 1e-3f);
  EXPECT_GT(o[5 * 20 + 9], 40.0f);
  std::vector<float> one = bw::smooth_plane(std::vector<float>{7.0f}, 1, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0], 7.0f, 1e-5f);
  std::vector<float> odd = {1, 2, 3};
  EXPECT_EQ(bw::smooth_plane(odd, 2, 2), odd);
  EXPECT_TRUE(bw::smooth_plane({}, 0, 0).empty());
  // A lone spike far from its neighbours barely moves them: their range weight is entry 400, never zero.
  std::vector<float> spike(7 * 7, 10.0f);
  spike[24] = 90.0f;
  std::vector<float> so = bw::smooth_plane(spike, 7, 7);
  EXPECT_GT(so[24], 89.0f);
  EXPECT_NEAR(so[0], 10.0f, 1e-4f);
}

}  // namespace
