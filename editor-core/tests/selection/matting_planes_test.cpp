/*
 * Checks the plane helpers used for matting on small row-major images, against slow reference
 * loops, values worked by hand or a round trip. Distances are compared for exact equality, so the
 * expected values must be rounded to float with care. Random masks are also run in a one-thread
 * arena and must give the same bits there. The remaining tests cover transposition, the box mean
 * at the borders and the two steps that join alpha with coverage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filters/boxmean.h"
#include "selection/matting_fixture.h"
#include "selection/matting_planes.h"

namespace {

// Brute-force Euclidean distance to the nearest set byte (1e10 when none).
std::vector<float> brute_distance(const std::vector<uint8_t>& m, size_t w, size_t h) {
  std::vector<float> out(w * h, 1e10f);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      double best = -1;
      for (size_t b = 0; b < h; ++b)
        for (size_t a = 0; a < w; ++a)
          if (m[b * w + a]) {
            double dx = double(x) - double(a), dy = double(y) - double(b);
            double d = dx * dx + dy * dy;
            if (best < 0 || d < best) best = d;
          }
      // The sum of squares is a whole number, exact in double. It is narrowed to float before the
      // root because the tests compare for equality, and a root taken in double could round
      // differently.
      if (best >= 0) out[y * w + x] = std::sqrt(static_cast<float>(best));
    }
  return out;
}

TEST(DistanceTransform, WorkedMasks) {
  struct Case {
    const char* name;
    size_t w, h;
    std::vector<std::pair<size_t, size_t>> set;  // set pixels
    bool all = false;
  };
  // Sizes past 64 cross the transposition's block edges.
  const std::vector<Case> cases = {
      {"empty", 70, 9, {}},
      {"all set", 5, 66, {}, true},
      {"single pixel", 67, 41, {{13, 29}}},
      {"corner pixel", 1, 1, {{0, 0}}},
      {"one row wide", 90, 1, {{44, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m(c.w * c.h, c.all ? 1 : 0);
    for (auto [x, y] : c.set) m[y * c.w + x] = 1;
    std::vector<float> d = distance_transform(m, c.w, c.h);
    ASSERT_EQ(d.size(), c.w * c.h);
    for (size_t y = 0; y < c.h; ++y)
      for (size_t x = 0; x < c.w; ++x) {
        // A case sets no pixel, one pixel or all of them, so set[0] is the nearest one whenever
        // the list has an entry. A case listing two pixels would need a minimum here.
        float want = c.all ? 0.0f : 1e10f;
        if (!c.set.empty()) {
          double dx = double(x) - double(c.set[0].first), dy = double(y) - double(c.set[0].second);
          want = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        }
        ASSERT_EQ(d[y * c.w + x], want) << x << "," << y;
      }
  }
}

TEST(DistanceTransform, WholeColumnGivesColumnDistance) {
  const size_t w = 100, h = 77, c = 37;
  std::vector<uint8_t> m(w * h, 0);
  for (size_t y = 0; y < h; ++y) m[y * w + c] = 1;
  std::vector<float> d = distance_transform(m, w, h);
  // The nearest set pixel is in the same row, so the distance is the column offset alone, at most
  // 99 - 37 = 62, which float holds exactly.
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) ASSERT_EQ(d[y * w + x], std::fabs(float(x) - float(c)));
}

TEST(DistanceTransform, RandomMasksMatchBruteForceOnAnyThreadCount) {
  std::mt19937 rng(7);
  for (const std::pair<size_t, size_t>& size : {std::pair<size_t, size_t>{31, 17}, {65, 70}, {130, 3}}) {
    const size_t w = size.first, h = size.second;
    std::vector<uint8_t> m(w * h);
    for (auto& b : m) b = (rng() % 23) == 0;
    std::vector<float> want = brute_distance(m, w, h);
    std::vector<float> many = distance_transform(m, w, h);
    std::vector<float> one = matting_fixture::on_one_thread([&] { return distance_transform(m, w, h); });
    ASSERT_EQ(many, want);
    // Comparing bytes is stricter than ==, which would accept 0 and -0 as equal.
    ASSERT_EQ(std::memcmp(one.data(), many.data(), many.size() * sizeof(float)), 0);
  }
}

TEST(DistanceTransform, BadSizesGiveEmpty) {
  std::vector<uint8_t> m(10, 1);
  EXPECT_TRUE(distance_transform(m, 0, 5).empty());
  EXPECT_TRUE(distance_transform(m, 4, 0).empty());
  // A mask shorter than w x h is refused rather than read past its end.
  EXPECT_TRUE(distance_transform(m, 4, 3).empty());
  EXPECT_TRUE(transpose_f32(std::vector<float>(5), 2, 3).empty());
}

TEST(TransposeF32, RowsBecomeColumnsAcrossBlocks) {
  const size_t w = 130, h = 67;
  std::vector<float> src(w * h);
  // Each sample holds its own index, so a misplaced value tells where it came from. The largest,
  // 8709, is still exact in float.
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i);
  std::vector<float> t = transpose_f32(src, w, h);
  ASSERT_EQ(t.size(), w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) ASSERT_EQ(t[x * h + y], src[y * w + x]);
  EXPECT_EQ(transpose_f32(t, h, w), src);
}

TEST(BoxMeanForMatting, WindowShrinksAtTheEdges) {
  // Ones along a row, with r = 2: the window holds 3, 4, 5, ..., 5, 4, 3 values. A ramp shows each count.
  const size_t w = 7;
  std::vector<float> ramp(w);
  for (size_t x = 0; x < w; ++x) ramp[x] = float(x);
  std::vector<float> m = box_mean_f32(ramp, w, 1, 2);
  // At x = 0 the window holds 0, 1, 2 with mean 1; at x = 1 it holds 0 to 3 with mean 1.5; at x =
  // 6 it holds 4, 5, 6 with mean 5.
  const float want[] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 4.5f, 5.0f};
  for (size_t x = 0; x < w; ++x) EXPECT_FLOAT_EQ(m[x], want[x]) << x;
  // r = 0 gives each 16-bit coverage step back exactly.
  std::vector<float> cov(64 * 3);
  for (size_t i = 0; i < cov.size(); ++i) cov[i] = float(i * 331 % 65536) / 65535.0f;
  EXPECT_EQ(box_mean_f32(cov, 64, 3, 0), cov);
}

TEST(RefineJoins, BandClampAndUnflaggedFill) {
  std::vector<float> alpha = {-0.5f, 0.25f, 1.5f, 0.75f, 9.0f};
  // Only the value 1 marks the band. The flags 0 and 2 both take coverage, so the 9.0 under the 2
  // becomes 0.5 instead of being clamped to 1.
  const std::vector<uint8_t> band = {1, 1, 1, 0, 2};
  const std::vector<float> cov = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  alpha_in_band_par(alpha, band, cov);
  EXPECT_EQ(alpha, (std::vector<float>{0.0f, 0.25f, 1.0f, 0.4f, 0.5f}));

  std::vector<float> a = {1, 2, 3, 4};
  // Here a 1 protects the sample: indices 0 and 2 are overwritten with 10 and 30, index 1 keeps
  // its 2.
  const std::vector<uint8_t> flag = {0, 1, 0, 1};
  const std::vector<float> b = {10, 20, 30};  // shorter: the last sample is left alone
  fill_unflagged_par(a, flag, b);
  EXPECT_EQ(a, (std::vector<float>{10, 2, 30, 4}));
}

}  // namespace
