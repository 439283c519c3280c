// Spatial kernels on f32 planes: Gaussian blur, motion blur, median, minimum and maximum, plane arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "filters/filters.h"
#include "raster/job.h"

namespace {

// The fixed seed makes every run of one build see the same samples, so the tight tolerances below
// are repeatable. Values fall in lo <= v < hi and are stored row by row, sample (x, y) at y * w +
// x.
std::vector<float> random_plane(size_t w, size_t h, uint32_t seed, float lo = 0.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> p(w * h);
  for (float& v : p) v = d(rng);
  return p;
}

// Takes a signed index so that a position left of or above the plane can be recognised before the
// cast; cast first, -2 would become a huge size_t and clamp to the far end instead. With n = 5, -2
// gives 0 and 7 gives 4. n must be at least 1, as n - 1 wraps for 0.
size_t clampz(ptrdiff_t v, size_t n) { return v < 0 ? 0 : (size_t(v) >= n ? n - 1 : size_t(v)); }

// Largest absolute difference between samples at the same index; b must be at least as long as a,
// and an empty a gives 0.
float max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  float m = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// Direct separable convolution with clamped edges, in double.
std::vector<float> reference_convolve(const std::vector<float>& p, size_t w, size_t h, const std::vector<float>& k) {
  // The kernel must have an odd number of weights: 7 taps give R = 3, and j + R then runs over
  // 0..6. An even count would read one past the end.
  ptrdiff_t R = ptrdiff_t(k.size() / 2);
  // The row results stay in double, so the only rounding to float is the one at the very end.
  std::vector<double> tmp(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      double s = 0;
      for (ptrdiff_t j = -R; j <= R; ++j) s += double(k[size_t(j + R)]) * p[y * w + clampz(ptrdiff_t(x) + j, w)];
      tmp[y * w + x] = s;
    }
  std::vector<float> out(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      double s = 0;
      // Reads the finished row pass, so every row of tmp has to be complete before this loop
      // starts.
      for (ptrdiff_t j = -R; j <= R; ++j) s += double(k[size_t(j + R)]) * tmp[clampz(ptrdiff_t(y) + j, h) * w + x];
      out[y * w + x] = float(s);
    }
  return out;
}

std::vector<float> box_kernel(size_t r) { return std::vector<float>(2 * r + 1, 1.0f / float(2 * r + 1)); }

TEST(GaussianBlur, KernelSizesAndWeights) {
  struct Case {
    float sigma;
    size_t taps;
  } cases[] = {{0.2f, 3}, {0.34f, 5}, {1.0f, 7}, {2.0f, 13}, {3.0f, 19}};
  // The expected counts fit 2 * ceil(3 * sigma) + 1: sigma 0.34 gives ceil(1.02) = 2 and so 5
  // taps, while sigma 1.0 gives exactly 3 and 7 taps.
  for (const Case& c : cases) {
    std::vector<float> k = gaussian_kernel(c.sigma);
    ASSERT_EQ(k.size(), c.taps) << c.sigma;
    float sum = 0;
    for (float v : k) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_EQ(k.front(), k.back());
  }
  // sigma 0.2: weights e^0 and e^-12.5 before normalising.
  std::vector<float> k = gaussian_kernel(0.2f);
  double e = std::exp(-12.5);
  EXPECT_NEAR(k[1], 1.0 / (1.0 + 2.0 * e), 1e-7);
  // The outer weight is only about 3.7e-6, so the 1e-7 allowed for the centre would hide an error
  // of a few percent here.
  EXPECT_NEAR(k[0], e / (1.0 + 2.0 * e), 1e-11);
}

TEST(GaussianBlur, BoxRadiiRule) {
  struct Case {
    float sigma;
    std::array<size_t, 3> radii;
  } cases[] = {
      {3.5f, {3, 3, 3}},      // v 147, w 7, m = round(2.906) = 3
      {10.0f, {9, 9, 10}},    // v 1200, w 19, m = round(1.5) = 2
      {3.0001f, {2, 3, 3}},   // v 108.007, ideal 6.08, w 5, m = round(1.4997) = 1
      {4.0f, {3, 3, 4}},      // v 192, ideal 8.06, wl 8, w 7, m = round((192-147-84-9)/-32) = round(1.5) = 2
  };
  // In the notes above v is 12 * sigma^2, the ideal width is sqrt(v / 3 + 1), and w is the largest
  // odd width not above it. The first m boxes have width w and the others w + 2. Sigma 10 gives an
  // ideal of 20.02, w = 19 and m = 2, hence radii 9, 9 and 10. The 1.5 cases also pin that a half
  // rounds up.
  for (const Case& c : cases) EXPECT_EQ(gaussian_box_radii(c.sigma), c.radii) << c.sigma;
}

TEST(GaussianBlur, ThresholdsAndEmptyPlanes) {
  std::vector<float> p = random_plane(17, 9, 1);
  std::vector<float> q = p;
  // 0.19 here and 0.2 at the end of the test bracket the smallest sigma that blurs; below it the
  // plane must come back bit for bit.
  gaussian_blur_plane(q, 17, 9, 0.19f);
  EXPECT_EQ(q, p);
  gaussian_blur_plane(q, 17, 9, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(q, p);
  // The buffer still holds 153 samples while one dimension is 0, so the comparison below shows
  // that the call wrote nothing.
  gaussian_blur_plane(q, 0, 9, 5.0f);
  gaussian_blur_plane(q, 17, 0, 5.0f);
  EXPECT_EQ(q, p);
  gaussian_blur_plane(q, 17, 9, 0.2f);
  EXPECT_NE(q, p);
}

TEST(GaussianBlur, ConstantPlaneStaysConstant) {
  // The list covers the exact kernel up to 3.0 and the three boxes beyond it. Sigma 150 gives
  // radii of at least 149, far wider than the 61 columns, so every row window reaches past both
  // ends. Whatever the window repeats at the edges, its weights must still sum to one.
  for (float sigma : {0.2f, 1.0f, 3.0f, 3.0001f, 10.0f, 40.0f, 150.0f}) {
    std::vector<float> p(61 * 300, 0.7316f);
    gaussian_blur_plane(p, 61, 300, sigma);
    for (float v : p) ASSERT_NEAR(v, 0.7316f, 5e-6f) << sigma;
  }
}

TEST(GaussianBlur, ExactPathMatchesDirectConvolution) {
  const size_t w = 37, h = 23;
  std::vector<float> p = random_plane(w, h, 2);
  // 3.0 is the last sigma that uses the exact kernel, so this loop must not go above it.
  for (float sigma : {0.5f, 1.7f, 3.0f}) {
    std::vector<float> q = p;
    gaussian_blur_plane(q, w, h, sigma);
    EXPECT_LT(max_diff(q, reference_convolve(p, w, h, gaussian_kernel(sigma))), 2e-6f) << sigma;
  }
}

TEST(GaussianBlur, BoxPathIsThreeClampedBoxesPerDirection) {
  const size_t w = 300, h = 140;  // more than one 128-row block of the column pass
  std::vector<float> p = random_plane(w, h, 3);
  for (float sigma : {3.5f, 10.0f, 40.0f}) {
    std::vector<float> q = p;
    gaussian_blur_plane(q, w, h, sigma);
    std::array<size_t, 3> r = gaussian_box_radii(sigma);
    // Rows: three boxes; columns: three boxes. Applying each radius as a separable pass in turn.
    std::vector<float> ref = p;
    // Each window is summed afresh in double and rounded to float once per pass. The result goes
    // to tmp because writing into ref would feed averaged samples to the windows that follow. The
    // tolerance below leaves room for rounding in a different order.
    for (size_t i = 0; i < 3; ++i) {
      std::vector<float> k = box_kernel(r[i]);
      // Rows only: convolve with the box along x and a unit kernel along y.
      std::vector<float> tmp(w * h);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          double s = 0;
          for (ptrdiff_t j = -ptrdiff_t(r[i]); j <= ptrdiff_t(r[i]); ++j) s += ref[y * w + clampz(ptrdiff_t(x) + j, w)];
          tmp[y * w + x] = float(s / double(2 * r[i] + 1));
        }
      ref = tmp;
    }
    // The same three radii again, now along y, starting from the plane that all three row passes
    // have finished.
    for (size_t i = 0; i < 3; ++i) {
      std::vector<float> tmp(w * h);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          double s = 0;
          for (ptrdiff_t j = -ptrdiff_t(r[i]); j <= ptrdiff_t(r[i]); ++j) s += ref[clampz(ptrdiff_t(y) + j, h) * w + x];
          tmp[y * w + x] = float(s / double(2 * r[i] + 1));
        }
      ref = tmp;
    }
    EXPECT_LT(max_diff(q, ref), 2e-5f) << sigma;
  }
}

TEST(GaussianBlur, BoxPathIsExactlyItsNamedPasses) {
  // Rows in place, then columns plane -> scratch -> plane -> scratch, copied back: bit for bit, over sizes
  // that cross the column pass's row blocks (also blocks of 2r + 1 rows for r >= 64) and planes shorter
  // than a window.
  struct Case {
    size_t w, h;
    float sigma;
  } cases[] = {{300, 140, 3.5f}, {37, 300, 20.0f}, {129, 700, 90.0f}, {70, 9, 40.0f}, {5, 1, 12.0f}};
  // The sigmas are chosen for their radii: 90 gives 89, 89 and 90, beyond the 64 where blocks
  // grow; 40 gives 39, 39 and 40 on only 9 rows; 12 gives a window of at least 23 samples on a
  // plane of 5 by 1.
  for (const Case& c : cases) {
    std::vector<float> p = random_plane(c.w, c.h, 31);
    std::vector<float> got = p;
    gaussian_blur_plane(got, c.w, c.h, c.sigma);
    std::array<size_t, 3> r = gaussian_box_radii(c.sigma);
    std::vector<float> ref = p, s(p.size());
    // The row pass takes all three radii in one call and works in place; the column pass takes one
    // radius and writes to a second buffer.
    box_pass_rows(ref.data(), c.w, c.h, r);
    box_pass_columns(ref.data(), s.data(), c.w, c.h, r[0]);
    box_pass_columns(s.data(), ref.data(), c.w, c.h, r[1]);
    box_pass_columns(ref.data(), s.data(), c.w, c.h, r[2]);
    // Three column passes are an odd number of swaps, so the final result lies in s, while ref
    // holds the output of the second pass.
    ASSERT_EQ(got, s) << c.w << "x" << c.h << " sigma " << c.sigma;
  }
}

TEST(GaussianBlur, ExactAndThreeBoxPathsAgree) {
  // Just either side of the switch the two paths approximate the same Gaussian. Away from the borders
  // (where each box pass repeats its own edge samples) white noise differs by at most a few hundredths:
  // the kernels' difference has an L1 norm of 0.148, so no input in 0..1 can differ by more than 0.074.
  const size_t w = 120, h = 90;
  std::vector<float> p = random_plane(w, h, 4);
  std::vector<float> exact = p, boxes = p;
  gaussian_blur_plane(exact, w, h, 3.0f);
  gaussian_blur_plane(boxes, w, h, 3.0001f);
  float interior = 0.0f;
  // The exact kernel reaches 9 samples and the boxes 2 + 3 + 3 = 8, so a margin of 12 keeps
  // repeated edge samples out of both results. Writing y + 12 < h avoids a subtraction that could
  // wrap on a smaller plane.
  for (size_t y = 12; y + 12 < h; ++y)
    for (size_t x = 12; x + 12 < w; ++x) interior = std::max(interior, std::fabs(exact[y * w + x] - boxes[y * w + x]));
  EXPECT_LT(interior, 0.03f);
  // A step edge: the worst case of the box approximation stays within 2 % of the step.
  std::vector<float> step(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) step[y * w + x] = x < w / 2 ? 0.0f : 1.0f;
  for (float sigma : {6.0f, 12.0f}) {
    std::vector<float> b = step;
    gaussian_blur_plane(b, w, h, sigma);
    std::vector<float> k;
    {
      // A wide exact kernel for reference.
      ptrdiff_t R = ptrdiff_t(std::ceil(4 * sigma));
      double sum = 0;
      for (ptrdiff_t i = -R; i <= R; ++i) {
        k.push_back(float(std::exp(-double(i * i) / (2.0 * sigma * sigma))));
        sum += k.back();
      }
      // The cut and sampled weights do not sum to one by themselves; without this the flat side at
      // 1.0 would be off by the missing share.
      for (float& v : k) v = float(v / sum);
    }
    EXPECT_LT(max_diff(b, reference_convolve(step, w, h, k)), 0.02f) << sigma;
  }
}

TEST(GaussianBlur, OneRowBlursAlongTheRowOnly) {
  std::vector<float> p = random_plane(50, 1, 5);
  for (float sigma : {1.0f, 8.0f}) {
    std::vector<float> q = p;
    gaussian_blur_plane(q, 50, 1, sigma);
    std::vector<float> k = sigma <= 3 ? gaussian_kernel(sigma) : std::vector<float>{};
    if (sigma <= 3) {
      // The reference also runs its column pass, but with one row every index clamps to row 0 and
      // the weights sum to one, so only the row blur shows.
      EXPECT_LT(max_diff(q, reference_convolve(p, 50, 1, k)), 2e-6f);
    } else {
      std::vector<float> r = p;
      box_pass_rows(r.data(), 50, 1, gaussian_box_radii(sigma));
      EXPECT_LT(max_diff(q, r), 1e-6f);
    }
  }
}

// The sides differ, so mixing up width and height cannot pass. The transposed plane is h wide,
// which is why sample (x, y) is found at x * h + y and the way back takes (h, w).
TEST(Transpose, MovesXYToYX) {
  const size_t w = 70, h = 130;
  std::vector<float> p = random_plane(w, h, 6);
  std::vector<float> t = transpose_plane(p, w, h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) ASSERT_EQ(t[x * h + y], p[y * w + x]);
  EXPECT_EQ(transpose_plane(t, h, w), p);
}

TEST(MotionBlur, NoOpCasesAndBasicWeights) {
  const size_t w = 40, h = 12;
  std::vector<float> p = random_plane(w, h, 7);
  // A length of up to one sample covers only the pixel itself, so the result must be identical,
  // not merely close.
  for (float d : {0.0f, 0.9f, 1.0f}) {
    std::vector<float> q = p;
    Filter(Filter::Motion{0.0f, d}).apply_to_plane(q, w, h);
    EXPECT_EQ(q, p) << d;
  }
  std::vector<float> q = p;
  Filter(Filter::Motion{0.0f, 2.0f}).apply_to_plane(q, w, h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 1; x + 1 < w; ++x) {
      // A line of length 2 centred on a pixel covers it fully and half of each neighbour: 0.5, 1
      // and 0.5, divided by 2. The loop leaves out both end columns, where a neighbour is missing.
      float e = 0.25f * p[y * w + x - 1] + 0.5f * p[y * w + x] + 0.25f * p[y * w + x + 1];
      ASSERT_NEAR(q[y * w + x], e, 1e-6f);
    }
  // At the ends the sample is averaged with repeated copies of itself.
  EXPECT_NEAR(q[0], 0.75f * p[0] + 0.25f * p[1], 1e-6f);
}

TEST(MotionBlur, AngleFoldingAndDirections) {
  const size_t w = 33, h = 27;
  std::vector<float> p = random_plane(w, h, 8);
  auto run = [&](float angle, float d) {
    std::vector<float> q = p;
    Filter(Filter::Motion{angle, d}).apply_to_plane(q, w, h);
    return q;
  };
  std::vector<float> a30 = run(30, 7);
  // A movement has no sign, so angles 180 degrees apart mean the same line: 210 - 180 and -150 +
  // 180 are both 30. The comparison is exact, so folding must not leave a rounding difference.
  EXPECT_EQ(run(210, 7), a30);
  EXPECT_EQ(run(-150, 7), a30);
  // 90 degrees blurs the columns only: the transpose of a horizontal blur of the transposed plane.
  std::vector<float> v = run(90, 5);
  std::vector<float> t = transpose_plane(p, w, h);
  Filter(Filter::Motion{0, 5}).apply_to_plane(t, h, w);
  EXPECT_LT(max_diff(v, transpose_plane(t, h, w)), 1e-6f);
  // No direction or an endless movement: nothing happens.
  EXPECT_EQ(run(std::numeric_limits<float>::quiet_NaN(), 7), p);
  EXPECT_EQ(run(10, std::numeric_limits<float>::infinity()), p);
  // 1e20 is finite but larger than any 64-bit integer, so the length cannot be turned into a
  // sample count directly.
  std::vector<float> longest = run(10, 1e20f);  // defined, and a mean of the row's samples
  for (float x : longest) ASSERT_TRUE(std::isfinite(x));
  // A constant plane stays constant in every direction.
  for (float angle : {0.0f, 20.0f, 45.0f, 46.0f, 90.0f, -70.0f}) {
    std::vector<float> c(w * h, 0.4f);
    Filter(Filter::Motion{angle, 9}).apply_to_plane(c, w, h);
    for (float x : c) ASSERT_NEAR(x, 0.4f, 1e-6f) << angle;
  }
}

// Sorts the whole window for one pixel, in bins 0..1023, with edge samples repeated. The window
// always has an odd count, so index size / 2 is the true middle: 9 samples for r = 1, index 4.
float median_ref(const std::vector<float>& p, size_t w, size_t h, size_t x, size_t y, size_t r) {
  std::vector<int> win;
  for (ptrdiff_t i = -ptrdiff_t(r); i <= ptrdiff_t(r); ++i)
    for (ptrdiff_t j = -ptrdiff_t(r); j <= ptrdiff_t(r); ++j) {
      float v = p[clampz(ptrdiff_t(y) + i, h) * w + clampz(ptrdiff_t(x) + j, w)];
      win.push_back(int(std::round(std::clamp(v, 0.0f, 1.0f) * 1023.0f)));
    }
  std::sort(win.begin(), win.end());
  int c = win[win.size() / 2];
  float own = p[y * w + x];
  int oq = int(std::round(std::clamp(own, 0.0f, 1.0f) * 1023.0f));
  // A pixel already in the median's bin keeps its unrounded value. With own = 0.5 the bin is 512;
  // if the median is 512 too, the result is 0.5 and not 512 / 1023 = 0.50049.
  return c == oq ? own : float(c) / 1023.0f;
}

TEST(Median, MatchesSortedWindowsOfTheQuantisedPlane) {
  const size_t w = 29, h = 21;
  // The range goes past 0 and 1 on purpose, so that some samples are clamped into the end bins and
  // yet may have to come back unclamped.
  std::vector<float> p = random_plane(w, h, 9, -0.1f, 1.1f);
  for (size_t r : {1u, 2u, 5u}) {
    std::vector<float> q = p;
    median_filter(q, w, h, r);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) ASSERT_EQ(q[y * w + x], median_ref(p, w, h, x, y, r)) << r << " " << x << "," << y;
  }
}

TEST(Median, RadiusRoundingAndExactness) {
  const size_t w = 9, h = 9;
  std::vector<float> p = random_plane(w, h, 10);
  std::vector<float> q = p;
  // 0.4 rounds to radius 0 and a negative radius counts as 0; both must leave the plane untouched
  // rather than quantise it.
  Filter(Filter::Median{0.4f}).apply_to_plane(q, w, h);
  EXPECT_EQ(q, p);
  Filter(Filter::Median{-3.0f}).apply_to_plane(q, w, h);
  EXPECT_EQ(q, p);
  // 0.123456 falls in bin 126, which stands for 0.123167, so a filter that always returned the
  // bin's value would fail here.
  std::vector<float> c(w * h, 0.123456f);
  Filter(Filter::Median{2.0f}).apply_to_plane(c, w, h);
  for (float v : c) EXPECT_EQ(v, 0.123456f);
  // Out of range values whose bin is their own median keep their exact value.
  std::vector<float> hi(w * h, 1.25f);
  median_filter(hi, w, h, 1);
  for (float v : hi) EXPECT_EQ(v, 1.25f);
  // At most one of the nine samples in a window is the dot, so the median is 0 everywhere and the
  // dot vanishes.
  std::vector<float> dot(w * h, 0.0f);
  dot[4 * w + 4] = 1.0f;
  median_filter(dot, w, h, 1);
  for (float v : dot) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(filter_window_radius(0.5f), 1u);
  // A half rounds away from zero; rounding to even would give 2.
  EXPECT_EQ(filter_window_radius(2.5f), 3u);
  EXPECT_EQ(filter_window_radius(-2.0f), 0u);
  EXPECT_EQ(filter_window_radius(std::numeric_limits<float>::quiet_NaN()), 0u);
}

TEST(MinMax, MatchesDirectWindowsInsideTheImage) {
  const size_t w = 31, h = 17;
  std::vector<float> p = random_plane(w, h, 11);
  for (size_t r : {1u, 3u, 20u}) {
    for (bool mx : {false, true}) {
      std::vector<float> q = p;
      min_max_filter(q, w, h, r, mx);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          // The start values lie outside the samples' range of 0 to 1, so the first sample of the
          // window always replaces them.
          float e = mx ? -1.0f : 2.0f;
          // The window is cut at the image border; testing y >= r first keeps the unsigned
          // subtraction from wrapping. Radius 20 exceeds the height, so there every window spans
          // all the rows.
          for (size_t yy = y >= r ? y - r : 0; yy <= std::min(h - 1, y + r); ++yy)
            for (size_t xx = x >= r ? x - r : 0; xx <= std::min(w - 1, x + r); ++xx)
              e = mx ? std::max(e, p[yy * w + xx]) : std::min(e, p[yy * w + xx]);
          ASSERT_EQ(q[y * w + x], e) << r << mx << " " << x << "," << y;
        }
    }
  }
}

TEST(MinMax, RadiusBeyondTheImageGivesTheGlobalExtreme) {
  std::vector<float> p = random_plane(13, 7, 21);
  std::vector<float> q = p;
  // With a radius of 2^40, visiting or allocating 2r + 1 samples per line is out of the question,
  // so the radius has to be limited to the plane.
  min_max_filter(q, 13, 7, size_t{1} << 40, true);
  float mx = *std::max_element(p.begin(), p.end());
  for (float v : q) EXPECT_EQ(v, mx);
}

TEST(MinMax, DotGrowsAndNaNIsIgnored) {
  const size_t w = 7, h = 7;
  std::vector<float> p(w * h, 0.0f);
  p[3 * w + 3] = 1.0f;
  Filter(Filter::Maximum{1.0f}).apply_to_plane(p, w, h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      EXPECT_EQ(p[y * w + x], (x >= 2 && x <= 4 && y >= 2 && y <= 4) ? 1.0f : 0.0f);
  std::vector<float> n(w * h, 0.5f);
  n[0] = std::numeric_limits<float>::quiet_NaN();
  n[w + 1] = 0.25f;
  Filter(Filter::Minimum{1.0f}).apply_to_plane(n, w, h);
  // The corner window holds the NaN, two samples of 0.5 and the 0.25 at (1, 1). The NaN must
  // neither win nor spread, which leaves 0.25.
  EXPECT_EQ(n[0], 0.25f);
  EXPECT_EQ(n[w * h - 1], 0.5f);
}

TEST(SpatialKernels, CancelledJobSkipsRows) {
  const size_t w = 20, h = 20;
  std::vector<float> p = random_plane(w, h, 12);
  auto job = Job::create();
  // Cancelled before the filter starts, so no row may be processed at all.
  job->cancel();
  for (int which = 0; which < 2; ++which) {
    std::vector<float> q = p;
    // Neither filter takes a job argument; running them inside job::run is what lets them see the
    // cancellation.
    job::run(job, false, [&] {
      if (which == 0)
        median_filter(q, w, h, 2);
      else
        min_max_filter(q, w, h, 2, true);
    });
    // Skipped rows must still hold the source samples, not blank or half-built scratch data.
    EXPECT_EQ(q, p) << which;
  }
}

TEST(PlaneArithmetic, UnpremultiplyThreshold) {
  std::vector<float> p = {0.5f, 0.0000005f, 0.4f, 0.3f};
  std::vector<float> a = {0.000001f, 0.0000011f, 0.5f, 0.2f};
  unpremultiply_plane(p, a);
  // An alpha of exactly 0.000001 still counts as transparent and gives 0, while the slightly
  // larger one next to it is divided normally, to about 0.45. The last sample, 0.3 / 0.2 = 1.5, is
  // clipped to 1.
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_NEAR(p[1], 0.0000005f / 0.0000011f, 1e-6f);
  EXPECT_NEAR(p[2], 0.8f, 1e-7f);
  EXPECT_EQ(p[3], 1.0f);
}

TEST(PlaneArithmetic, HighPassAndUnsharpCombinations) {
  std::vector<float> o = {0.3f, 0.6f, 0.5f, 0.9f};
  std::vector<float> hp = o;  // uniform area: blurred equals original
  // The first plane goes in as the blurred samples and comes out as the result; the second is the
  // unfiltered original and is only read.
  combine_filtered_plane(Filter(Filter::HighPass{3.0f}), hp, o);
  for (float v : hp) EXPECT_EQ(v, 0.5f);
  std::vector<float> p = {0.25f, 0.5f, 0.5f, 0.5f};
  combine_filtered_plane(Filter(Filter::Unsharp{2.0f, 1.0f, 0.0625f}), p, o);
  EXPECT_EQ(p[0], 0.3f);  // |d| = 0.05 is below the threshold: the original stays
  // 0.6 + 2 * (0.6 - 0.5) = 0.8. The last sample would be 0.9 + 2 * 0.4 = 1.7 before clipping.
  EXPECT_NEAR(p[1], 0.8f, 1e-6f);
  EXPECT_EQ(p[2], 0.5f);  // no difference
  EXPECT_EQ(p[3], 1.0f);  // clipped
  // A difference exactly equal to the threshold is sharpened.
  std::vector<float> o2 = {0.75f}, p2 = {0.5f};
  // 0.75, 0.5 and 0.25 are exact in binary, so the difference really equals the threshold; decimal
  // values such as 0.1 could land on either side.
  combine_filtered_plane(Filter(Filter::Unsharp{1.0f, 1.0f, 0.25f}), p2, o2);
  EXPECT_EQ(p2[0], 1.0f);
}

TEST(Noise, DeterministicAndDistributed) {
  // The value depends only on position, key and distribution, with no state between calls, so
  // pixels can be computed in any order.
  EXPECT_EQ(filter_noise(10, 20, 1, false), filter_noise(10, 20, 1, false));
  EXPECT_NE(filter_noise(10, 20, 1, false), filter_noise(10, 20, 2, false));
  double su = 0, su2 = 0, sg = 0, sg2 = 0;
  float lo = 1, hi = -1, glo = 0, ghi = 0;
  const int N = 200000;
  // Walks a field 500 pixels wide and 400 high, so that both coordinates vary.
  for (int i = 0; i < N; ++i) {
    float u = filter_noise(uint64_t(i % 500), uint64_t(i / 500), 3, false);
    float g = filter_noise(uint64_t(i % 500), uint64_t(i / 500), 3, true);
    su += u, su2 += double(u) * u, sg += g, sg2 += double(g) * g;
    lo = std::min(lo, u), hi = std::max(hi, u), glo = std::min(glo, g), ghi = std::max(ghi, g);
  }
  EXPECT_GE(lo, -1.0f);
  EXPECT_LT(hi, 1.0f);
  EXPECT_NEAR(su / N, 0.0, 0.01);
  // A uniform spread over -1..1 has standard deviation 1 / sqrt(3), about 0.577. The mean of
  // 200000 such values strays by about 0.0013, so 0.01 leaves ample room.
  EXPECT_NEAR(std::sqrt(su2 / N), 1.0 / std::sqrt(3.0), 0.01);
  EXPECT_NEAR(sg / N, 0.0, 0.01);
  EXPECT_NEAR(std::sqrt(sg2 / N), 0.5, 0.01);
  // The second distribution is bounded as well, so its extremes are checked along with its
  // deviation of 0.5.
  EXPECT_GE(glo, -1.73f);
  EXPECT_LE(ghi, 1.73f);
}

}  // namespace
