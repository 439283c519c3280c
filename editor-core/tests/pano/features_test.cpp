// Feature detection: the blur's radius and border, the corner stages, plane sizes, flat and broken planes, and
// features of a photographed scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "pano/features/blur.h"
#include "pano/features/corners.h"
#include "pano/features/detect.h"
#include "pano/mod/detection.h"
#include "pano_scene.h"
#include "raster/job.h"

using namespace pano::features;

namespace {

// A dark plane with bright squares whose corners the detector finds.
std::vector<float> squares(uint64_t w, uint64_t h, uint64_t size, uint64_t gap) {
  std::vector<float> p(w * h, 0.1f);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if ((x / gap) % 2 == 0 && (y / gap) % 2 == 0 && x % gap < size && y % gap < size) p[y * w + x] = 0.9f;
  return p;
}

std::vector<float> scene_plane(uint64_t& w, uint64_t& h) {
  const auto photo = pano_scene::photograph({0.1, 0.05, 0, 1.0f}, 800, 533, 700);
  auto d = pano::detection_pictures(std::span(&photo, 1))[0];
  w = d.width;
  h = d.height;
  return d.gamma;
}

}  // namespace

// The blur equals the plain form (every tap clamped to the plane, added top tap first) bit for bit: planes
// narrower and shorter than the kernel, odd sizes, and values from NaN and infinity to the float extremes.
TEST(PanoBlur, EqualsThePlainClampedFormBitForBit) {
  const auto plain = [](const std::vector<float>& p, int64_t w, int64_t h, float sigma) {
    const int r = int(std::ceil(3.0f * sigma));
    std::vector<float> k(size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = std::exp(-float(i * i) / (2.0f * sigma * sigma));
    for (float& v : k) v /= sum;
    std::vector<float> t(p.size()), out(p.size());
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) {
        float s = 0;
        for (int i = -r; i <= r; ++i) s += k[size_t(i + r)] * p[size_t(y * w + std::clamp<int64_t>(x + i, 0, w - 1))];
        t[size_t(y * w + x)] = s;
      }
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x) {
        float s = 0;
        for (int i = -r; i <= r; ++i) s += k[size_t(i + r)] * t[size_t(std::clamp<int64_t>(y + i, 0, h - 1) * w + x)];
        out[size_t(y * w + x)] = s;
      }
    return out;
  };
  const float awkward[] = {0.0f, -0.0f, 1.0f, 1e-38f, 3.4e38f, -3.4e38f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 0.37f};
  const std::pair<int64_t, int64_t> sizes[] = {{1, 1}, {3, 7}, {5, 3}, {11, 2}, {17, 13}, {64, 33}};
  for (const float sigma : {1.0f, 1.5f, 4.5f})
    for (const auto& [w, h] : sizes) {
      std::vector<float> p(size_t(w * h));
      uint32_t seed = 12345u + uint32_t(w * 31 + h);
      for (float& v : p) {
        seed = seed * 1664525u + 1013904223u;
        v = (seed >> 28) < 9 ? awkward[seed >> 28] : float(seed >> 8) / float(1 << 24);
      }
      const auto want = plain(p, w, h, sigma);
      const auto got = blur(p, uint64_t(w), uint64_t(h), sigma);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0)
          << "sigma " << sigma << ", " << w << " x " << h;
    }
}

TEST(PanoBlur, RadiusIsThreeSigmaRoundedUp) {
  struct Case {
    float sigma;
    int radius;
  } cases[] = {{1.0f, 3}, {1.5f, 5}, {2.0f, 6}, {4.5f, 14}};
  for (const Case& c : cases) {
    const uint64_t n = 41;
    std::vector<float> impulse(n * n, 0.0f);
    impulse[20 * n + 20] = 1.0f;
    const auto b = blur(impulse, n, n, c.sigma);
    int reach = 0;
    float total = 0;
    for (uint64_t x = 0; x < n; ++x) {
      if (b[20 * n + x] > 0) reach = std::max(reach, std::abs(int(x) - 20));
      for (uint64_t y = 0; y < n; ++y) total += b[y * n + x];
    }
    EXPECT_EQ(reach, c.radius) << c.sigma;
    EXPECT_NEAR(total, 1.0f, 1e-5f) << c.sigma;
  }
  // Replicated borders: a constant plane stays constant, even at the edges of a plane narrower than the kernel.
  const auto flat = blur(std::vector<float>(5 * 3, 0.25f), 5, 3, 4.5f);
  for (float v : flat) EXPECT_NEAR(v, 0.25f, 1e-6f);
}

TEST(PanoCorners, MaximaAndRadii) {
  // A 61 x 63 response: the border of 30 leaves one column (30) and rows 30 .. 32 to examine.
  const uint64_t w = 61, h = 63;
  std::vector<float> r(w * h, 0.0f);
  r[30 * w + 30] = 5.0f;  // the only examined column, row 30: a peak
  r[31 * w + 30] = 2.0f;  // row 31: below its neighbour at row 30
  r[32 * w + 30] = 3.0f;
  r[32 * w + 29] = 3.0f;  // row 32: an equal neighbour rejects it
  auto m = local_maxima(r, w, h, 0.5f);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].x, 30u);
  EXPECT_EQ(m[0].y, 30u);
  EXPECT_TRUE(local_maxima(r, w, h, 6.0f).empty());  // below the floor
  EXPECT_TRUE(local_maxima(r, 60, 63, 0.5f).empty());  // no column at least 30 from both sides

  const CornerCandidate sorted[] = {{0, 0, 10}, {3, 4, 9.5f}, {6, 8, 5}, {0, 1, 9.1f}};
  const auto radii = suppression_radii(sorted);
  EXPECT_EQ(radii[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(radii[1], std::numeric_limits<float>::infinity());  // 9.5 is not below 0.9 x 10
  EXPECT_EQ(radii[2], 25.0f);                                     // nearest stronger: (3, 4)
  EXPECT_EQ(radii[3], std::numeric_limits<float>::infinity());   // 9.1 is below no 0.9 x stronger response
}

TEST(PanoFeatures, PlaneSizesFlatAndBrokenPlanes) {
  EXPECT_TRUE(detect_features(squares(63, 500, 8, 16), 63, 500).empty());
  EXPECT_TRUE(detect_features(squares(500, 63, 8, 16), 500, 63).empty());
  EXPECT_TRUE(detect_features(std::vector<float>(200 * 200, 0.4f), 200, 200).empty());  // no response
  EXPECT_TRUE(detect_features(std::vector<float>(100), 200, 200).empty());              // values missing
  // 64 x 64: only the 4 x 4 centre can hold corners; a square with a corner at (32, 32).
  std::vector<float> small(64 * 64, 0.1f);
  for (uint64_t y = 32; y < 64; ++y)
    for (uint64_t x = 32; x < 64; ++x) small[y * 64 + x] = 0.9f;
  const auto f = detect_features(small, 64, 64);
  ASSERT_FALSE(f.empty());
  for (const auto& p : f) {
    EXPECT_GE(p.x, 30);
    EXPECT_LE(p.x, 33);
    EXPECT_GE(p.y, 30);
    EXPECT_LE(p.y, 33);
  }
  // NaN pixels spoil only their neighbourhood.
  uint64_t w = 0, h = 0;
  auto plane = scene_plane(w, h);
  for (uint64_t y = 100; y < 110; ++y)
    for (uint64_t x = 100; x < 110; ++x) plane[y * w + x] = std::nanf("");
  const auto with_nan = detect_features(plane, w, h);
  EXPECT_GT(with_nan.size(), 300u);
  for (const auto& p : with_nan)
    for (float v : p.descriptor) ASSERT_TRUE(std::isfinite(v));
}

TEST(PanoFeatures, SceneFeaturesAreSpreadAndNormalised) {
  uint64_t w = 0, h = 0;
  const auto plane = scene_plane(w, h);
  const auto f = detect_features(plane, w, h);
  ASSERT_GT(f.size(), 500u);
  EXPECT_LE(f.size(), 1500u);
  // Each quarter of the plane holds a fair share of the points.
  size_t quarters[4] = {};
  for (const auto& p : f) ++quarters[(p.x < float(w) / 2 ? 0 : 1) + (p.y < float(h) / 2 ? 0 : 2)];
  for (size_t q : quarters) EXPECT_GT(q, f.size() / 8);
  for (const auto& p : {f.front(), f.back()}) {
    double sum = 0, sq = 0;
    for (float v : p.descriptor) sum += v, sq += double(v) * v;
    EXPECT_NEAR(sum / 64, 0, 1e-5);
    EXPECT_NEAR(sq / 64, 1, 1e-4);
  }
}

TEST(PanoFeatures, SameOnOneThreadAndMany) {
  uint64_t w = 0, h = 0;
  const auto plane = scene_plane(w, h);
  std::vector<PanoFeature> one, many;
  for (unsigned threads : {1u, 4u})
    job::run_on_named_pool("operation-", threads, [&] { (threads == 1 ? one : many) = detect_features(plane, w, h); });
  ASSERT_EQ(one.size(), many.size());
  EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(PanoFeature)), 0);
}
