#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "analysis_fixtures.h"
#include "base/numeric.h"
#include "develop/ca.h"
#include "develop/capture.h"
#include "develop/capture_cubic.h"
#include "develop/decode_analyses.h"
#include "develop/denoise.h"

namespace {

using analysis_fixture::Rgb;
const std::array<float, 3> WHITE = {1.0f, 1.0f, 1.0f};

TEST(CaptureBlur, RecoversTheSigmaOfABlurredStep) {
  // Stated error: 0.12 px over 1.0..1.8 px (the bicubic reads add a little blur of their own).
  struct Case {
    double sigma;
    float expected, tol;
  } cases[] = {{0.0, 0.4f, 0.0f}, {1.0, 1.0f, 0.12f}, {1.4, 1.4f, 0.12f}, {1.8, 1.8f, 0.12f}};
  for (const Case& c : cases) {
    const auto px = analysis_fixture::blurred_stripes(256, 200, c.sigma);
    const Blur b = capture::measure(px, 256, 200, WHITE);
    EXPECT_TRUE(b.measured) << c.sigma;
    EXPECT_NEAR(b.center, c.expected, c.tol) << c.sigma;
    EXPECT_GE(b.edge, b.center);
  }
}

TEST(CaptureBlur, SmallFlatOrClippedImagesGiveDefaults) {
  const std::vector<Rgb> flat(64 * 64, Rgb{0.2f, 0.2f, 0.2f});
  const Blur f = capture::measure(flat, 64, 64, WHITE);
  EXPECT_FALSE(f.measured);
  EXPECT_EQ(f.center, 0.9f);
  EXPECT_EQ(f.noise, 0.00001f);
  const Blur small = capture::measure(std::vector<Rgb>(63 * 200, Rgb{0.2f, 0.2f, 0.2f}), 63, 200, WHITE);
  EXPECT_EQ(small.noise, 0.004f);
  EXPECT_FALSE(small.measured);
  const Blur clipped = capture::measure(std::vector<Rgb>(100 * 100, Rgb{1.0f, 1.0f, 1.0f}), 100, 100, WHITE);
  EXPECT_EQ(clipped.noise, 0.004f);
  // Fewer pixels than the size claims: nothing is read, defaults come back.
  const Blur shortp = capture::measure(std::vector<Rgb>(10, Rgb{}), 100, 100, WHITE);
  EXPECT_EQ(shortp.noise, 0.004f);
}

// The edge profiles' cubic, read row by row as the measurement reads it: it passes through the pixel centres,
// reproduces lines and parabolas inside the plane, has the Catmull-Rom lobes, holds the edge pixels outside the
// plane, takes a not-a-number coordinate as 0 and lets a not-a-number pixel anywhere in its 4 x 4 footprint through.
TEST(CaptureBlur, TheCubicIsCatmullRomClampedAtTheEdges) {
  const uint64_t w = 6, h = 5;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float (*pixel)(uint64_t x, uint64_t y);
    float x, y;
    float want;  // NaN: the result is not a number
    float within;
  };
  const auto line = [](uint64_t x, uint64_t y) { return 2.0f * float(x) + 3.0f * float(y) + 1.0f; };
  const auto parabola = [](uint64_t x, uint64_t y) { return float(x) * float(x) + 2.0f * float(y); };
  const auto spike = [](uint64_t x, uint64_t y) { return x == 3 && y == 2 ? 1.0f : 0.0f; };
  const auto holed = [](uint64_t x, uint64_t y) { return x == 3 && y == 2 ? std::nanf("") : 1.0f; };
  const Case cases[] = {
      {"a pixel centre", line, 2, 1, 8, 0},
      {"inside, on a line", line, 2.5f, 1.25f, 9.75f, 1e-5f},
      {"inside, on a parabola", parabola, 2.3f, 1.6f, 2.3f * 2.3f + 3.2f, 1e-4f},
      {"half a pixel before the spike", spike, 2.5f, 2, 0.5625f, 0},
      {"the far lobe, one and a half before it", spike, 1.5f, 2, -0.0625f, 0},
      {"far before the first pixel", line, -3, -3, 1, 0},
      {"past the last column", line, 10.7f, 1, 14, 1e-5f},
      {"a not-a-number x", line, nan, 1, 4, 0},
      {"a not-a-number pixel at a zero weight", holed, 2, 2, nan, 0},
      {"a not-a-number pixel outside the footprint", holed, 0.25f, 0.25f, 1, 1e-6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> plane(w * h);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) plane[y * w + x] = c.pixel(x, y);
    uint64_t outside = 0;
    const auto row_at = [&](uint64_t y) {
      outside += y >= h;
      return plane.data() + std::min(y, h - 1) * w;
    };
    const float got = capture::cubic_rows(row_at, w, h, c.x, c.y);
    EXPECT_EQ(outside, 0u) << "rows asked outside the plane";
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_NEAR(got, c.want, c.within);
  }
}

TEST(NoiseMeasurement, RecoversPhotonNoiseOfKnownGain) {
  // Variance k * y: the deviation at 0.18 is sqrt(0.18 k). The flattest-fifth selection reads pure photon noise
  // about a fifth low; stated error 25 %, floor within 0.01.
  const double k = 4e-5;
  const auto px = analysis_fixture::noisy_gradient(768, 512, k, 0.004, 0.7);
  const Noise n = denoise::measure(px, 768, 512, WHITE, std::nullopt);
  EXPECT_NEAR(n.gray, std::sqrt(0.18 * k), 0.25 * std::sqrt(0.18 * k));
  EXPECT_NEAR(n.floor, 0.0f, 0.01f);
  // Uncorrelated noise halves with each 2 x 2 reduction.
  EXPECT_NEAR(n.coarse[0], 0.5f, 0.08f);
  EXPECT_NEAR(n.coarse[1], 0.25f, 0.06f);
  const Blur b = capture::measure(px, 768, 512, WHITE);
  EXPECT_NEAR(b.noise, std::sqrt(0.18 * k), 0.3 * std::sqrt(0.18 * k));
}

TEST(NoiseMeasurement, FlatSmallAndClippedFramesFallBack) {
  const Noise small = denoise::measure(std::vector<Rgb>(127 * 4000, Rgb{0.2f, 0.2f, 0.2f}), 127, 4000, WHITE, std::nullopt);
  EXPECT_EQ(small.gray, 0.004f);
  EXPECT_EQ(small.coarse, (std::array<float, 3>{0.8f, 0.5f, 0.3f}));
  const Noise clipped = denoise::measure(std::vector<Rgb>(200 * 200, Rgb{1, 1, 1}), 200, 200, WHITE, std::nullopt);
  EXPECT_EQ(clipped.gray, 0.004f);
  EXPECT_EQ(clipped.floor, 0.0f);
  // One brightness fills one bin: no fit; the block estimate gives the deviation, the ratios keep defaults.
  const auto flat = analysis_fixture::noisy_gradient(300, 300, 1e-4, 0.2, 0.2);
  const Noise f = denoise::measure(flat, 300, 300, WHITE, std::nullopt);
  EXPECT_EQ(f.floor, 0.0f);
  EXPECT_EQ(f.coarse, (std::array<float, 3>{0.8f, 0.5f, 0.3f}));
  EXPECT_NEAR(f.gray, std::sqrt(0.18 * 1e-4), 0.3 * std::sqrt(0.18 * 1e-4));
}

TEST(NoiseMeasurement, FitPointsNeedTwoHundredSamplesPerBin) {
  std::vector<denoise::NoiseSample> s;
  auto add_bin = [&](uint8_t bin, size_t n, float mean, float res) {
    for (size_t i = 0; i < n; ++i) s.push_back({static_cast<float>(i), res, bin, mean});
  };
  add_bin(1, 200, 0.01f, 0.002f);
  add_bin(5, 200, 0.05f, 0.004f);
  add_bin(9, 199, 0.3f, 0.01f);
  EXPECT_FALSE(denoise::fit(s));  // the third bin has 199
  add_bin(9, 1, 0.3f, 0.01f);
  EXPECT_TRUE(denoise::fit(s));
}

// Samples gathered from bands (uneven, some empty) fit exactly as their joined list: the bins keep the samples'
// order, which decides the ties in roughness and the order of the sums.
TEST(NoiseMeasurement, FitOfBandsEqualsFitOfTheJoinedSamples) {
  std::vector<denoise::NoiseSample> all;
  uint32_t r = 12345;
  auto next = [&] {
    r = r * 1103515245u + 12345u;
    return static_cast<float>((r >> 8) & 0xFFFF) / 65536.0f;
  };
  for (int i = 0; i < 30000; ++i) {
    const uint8_t bin = static_cast<uint8_t>(i % 13);  // bin 12 is out of range and left out
    const float mean = 0.002f * std::exp(5.99f * (bin + next()) / 12.0f);
    // Roughness on a coarse grid, so that many samples tie.
    all.push_back({std::floor(next() * 50.0f), 0.01f * next() * std::sqrt(mean), bin, mean});
  }
  std::vector<std::vector<denoise::NoiseSample>> bands;
  size_t at = 0;
  for (size_t len : {0ul, 1ul, 7000ul, 0ul, 12345ul, 3ul}) {
    bands.emplace_back(all.begin() + at, all.begin() + at + len);
    at += len;
  }
  bands.emplace_back(all.begin() + at, all.end());
  const auto joined = denoise::fit(all);
  const auto parts = denoise::fit(std::span<const std::vector<denoise::NoiseSample>>(bands));
  ASSERT_TRUE(joined && parts);
  EXPECT_EQ(joined->slope, parts->slope);
  EXPECT_EQ(joined->intercept, parts->intercept);
}

// A scene of fine concentric rings (edges across the radius), with red and blue formed at their own scale.
std::vector<Rgb> ring_scene(uint64_t w, uint64_t h, float red_scale, float blue_scale) {
  std::vector<Rgb> px(w * h);
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
  auto f = [&](double x, double y) {
    const double r = std::hypot(x - cx, y - cy);
    return 0.3 + 0.25 * std::tanh(3.0 * std::sin(r * 2 * M_PI / 14.0));
  };
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      auto at = [&](double s) { return f(cx + (x - cx) / s, cy + (y - cy) / s); };
      px[y * w + x] = {static_cast<float>(at(red_scale)), static_cast<float>(f(x, y)), static_cast<float>(at(blue_scale))};
    }
  return px;
}

TEST(ChromaticAberration, RecoversAKnownRadialScale) {
  auto at = [](const std::array<float, 3>& c, float r2) { return c[0] + c[1] * r2 + c[2] * r2 * r2; };
  // An odd height too: the red and blue detail planes are kept in two parts split at half the rows.
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{640, 480}, {641, 481}}) {
    const auto px = ring_scene(w, h, 1.0015f, 0.998f);
    const CaFit fit = ca::measure(px, w, h, WHITE);
    for (float r2 : {0.1f, 0.4f, 0.8f}) {
      EXPECT_NEAR(at(fit.red, r2), 1.0015f, 0.0003f) << w << "x" << h << " " << r2;
      EXPECT_NEAR(at(fit.blue, r2), 0.998f, 0.0003f) << w << "x" << h << " " << r2;
    }
  }
  const CaFit none = ca::measure(ring_scene(640, 480, 1.0f, 1.0f), 640, 480, WHITE);
  for (float r2 : {0.1f, 0.8f}) EXPECT_NEAR(at(none.red, r2), 1.0f, 0.0002f);
}

TEST(ChromaticAberration, FlatSmallOrSkippedPhotosAreIdentity) {
  EXPECT_TRUE(ca::measure(std::vector<Rgb>(200 * 200, Rgb{0.3f, 0.3f, 0.3f}), 200, 200, WHITE).is_identity());
  EXPECT_TRUE(ca_estimate(std::vector<Rgb>(63 * 5000, Rgb{0.3f, 0.3f, 0.3f}), 63, 5000, WHITE, false).is_identity());
  const auto px = ring_scene(200, 200, 1.003f, 1.0f);
  EXPECT_TRUE(ca_estimate(px, 200, 200, WHITE, true).is_identity());
  EXPECT_EQ(ca_reduction(6000, 4000), 1u);
  EXPECT_EQ(ca_reduction(7000, 4000), 2u);
  EXPECT_EQ(ca_reduction(8000, 6000), 2u);
  EXPECT_EQ(ca_reduction(12000, 9000), 3u);
  CaFit f;
  f.red[1] = -0.0f;
  EXPECT_TRUE(f.is_identity());
  f.blue[0] = std::nextafter(1.0f, 2.0f);
  EXPECT_FALSE(f.is_identity());
}

TEST(ChromaticAberration, PivotingSolvesNormalEquations) {
  // y = 1.001 + 0.002 x - 0.001 x^2 through four weighted points.
  std::vector<std::array<double, 3>> pts;
  for (double x : {0.05, 0.3, 0.6, 0.9}) pts.push_back({x, 1.001 + 0.002 * x - 0.001 * x * x, 1.0 + x});
  auto c = ca::solve_poly(pts, 2);
  ASSERT_TRUE(c);
  EXPECT_NEAR((*c)[0], 1.001, 1e-9);
  EXPECT_NEAR((*c)[1], 0.002, 1e-8);
  EXPECT_NEAR((*c)[2], -0.001, 1e-8);
  EXPECT_FALSE(ca::solve_poly({{0.5, 1.0, 1.0}, {0.5, 1.0, 1.0}}, 1));  // singular
}

TEST(DecodeAnalyses, ResultsDoNotDependOnTheThreads) {
  const auto stripes = analysis_fixture::blurred_stripes(300, 220, 1.3);
  const auto noisy = analysis_fixture::noisy_gradient(400, 300, 1e-4, 0.004, 0.7);
  const auto rings = ring_scene(320, 240, 1.002f, 0.999f);
  auto run = [&] {
    struct R {
      Blur b;
      Noise n;
      CaFit c;
    } r{capture::measure(stripes, 300, 220, WHITE), denoise::measure(noisy, 400, 300, WHITE, std::nullopt),
        ca::measure(rings, 320, 240, WHITE)};
    return r;
  };
  const auto many = run();
  const auto one = analysis_fixture::on_one_thread(run);
  EXPECT_EQ(std::memcmp(&many.b, &one.b, sizeof(Blur)), 0);
  EXPECT_EQ(std::memcmp(&many.n, &one.n, sizeof(Noise)), 0);
  EXPECT_EQ(std::memcmp(&many.c, &one.c, sizeof(CaFit)), 0);
}

TEST(DecodeAnalyses, SmallPhotosGiveAllThreeDefaults) {
  const DecodeAnalyses a = decode_analyses(std::vector<Rgb>(63 * 4000, Rgb{0.2f, 0.2f, 0.2f}), 63, 4000, WHITE,
                                           std::nullopt, WHITE, false);
  EXPECT_TRUE(a.ca.is_identity());
  EXPECT_FALSE(a.blur.measured);
  EXPECT_EQ(a.blur.center, 0.9f);
  EXPECT_EQ(a.blur.noise, 0.004f);
  EXPECT_EQ(a.noise.gray, 0.004f);
}

// The packing's rounding against sat_u16(std::round(v / scale)): steps near every half, the range's ends,
// not-a-number and infinities, for several scales.
TEST(PixelPasses, PackingRoundsAsStdRound) {
  std::vector<float> q = {0.0f, -0.0f, -0.5f, -1.0f, 0.25f, 0.5f, 1e-30f, 65535.0f, 65535.4f, 65536.0f, 1e9f, 3e38f,
                          std::nanf(""), INFINITY, -INFINITY, 8388607.5f, 8388608.0f};
  for (int k = -2; k <= 65537; ++k)
    for (float base : {float(k), float(k) + 0.5f}) {
      float up = base, down = base;
      for (int u = 0; u < 3; ++u) {
        q.push_back(up);
        q.push_back(down);
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
      }
    }
  for (float scale : {1.0f, 1.0f / 65535.0f, 1.0f / 1000.0f, 3.7e-5f, 1.0f / (0.37f * 65535.0f)}) {
    std::vector<Rgb> px(q.size());
    for (size_t i = 0; i < q.size(); ++i) px[i] = {q[i] * scale, q[i], q[(i * 7919) % q.size()] * scale};
    std::vector<std::array<uint16_t, 3>> out(px.size());
    to_u16(px, scale, out);
    for (size_t i = 0; i < px.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        const uint16_t want = sat_u16(std::round(px[i][c] / scale));
        ASSERT_EQ(want, out[i][c]) << px[i][c] << " / " << scale;
      }
  }
}

// The largest sample over several chunks of the parallel pass, against one plain loop over every sample: the same
// value, and +infinity for one negative, infinite or not-a-number sample wherever it lies (first, on a chunk's edge,
// last), for images of no pixels, one, a whole chunk and a chunk and one.
TEST(PixelPasses, LargestSampleIsThePlainMaximumOrInfinity) {
  const size_t n = 3 * 16384 + 5;
  struct Case {
    const char* what;
    size_t at;
    int ch;
    float v;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0.25f},          {"a peak on a chunk's edge", 16384, 2, 9.0f},
      {"a peak last", n - 1, 1, 70.0f}, {"minus zero", 7, 0, -0.0f},
      {"negative first", 0, 0, -1e-30f}, {"negative on a chunk's edge", 16383, 2, -2.0f},
      {"NaN last", n - 1, 2, std::nanf("")}, {"NaN in the middle", 20000, 1, std::nanf("")},
      {"+infinity", 32768, 0, INFINITY},  {"-infinity", 5, 1, -INFINITY},
      {"the float range's top", 40000, 1, 3.4e38f},
  };
  const auto plain = [](std::span<const Rgb> px) {
    float mx = 0.0f;
    for (const Rgb& p : px)
      for (float v : p) {
        if (std::isnan(v) || v < 0.0f || std::isinf(v)) return INFINITY;
        mx = std::max(mx, v);
      }
    return mx;
  };
  std::vector<Rgb> base(n);
  for (size_t i = 0; i < n; ++i) base[i] = {float(i % 977) * 1e-3f, float(i % 131) * 2e-3f, float(i % 7) * 0.1f};
  for (const Case& c : cases) {
    std::vector<Rgb> px = base;
    px[c.at][c.ch] = c.v;
    EXPECT_EQ(packing_max(px), plain(px)) << c.what;
    for (size_t len : {size_t{0}, size_t{1}, size_t{16384}, size_t{16385}})
      EXPECT_EQ(packing_max(std::span<const Rgb>(px).first(len)), plain(std::span<const Rgb>(px).first(len)))
          << c.what << ", first " << len;
  }
}

TEST(PixelPasses, PackingToSixteenBits) {
  const float s = 1.0f / 1000.0f;
  std::vector<Rgb> px = {{0.0f, 2.5f * s, 1.0f}, {70.0f, -0.0f, 0.5f}};
  std::vector<std::array<uint16_t, 3>> out(2);
  EXPECT_EQ(packing_max(px), 70.0f);
  to_u16(px, s, out);
  EXPECT_EQ(out[0][1], 3);       // halves away from zero
  EXPECT_EQ(out[1][0], 65535);   // above 65535 steps
  EXPECT_EQ(out[1][1], 0);
  px[1][1] = -0.0001f;
  EXPECT_EQ(packing_max(px), std::numeric_limits<float>::infinity());
  px[1][1] = std::nanf("");
  EXPECT_EQ(packing_max(px), std::numeric_limits<float>::infinity());
  std::vector<Rgb> m = {{1, 2, 3}};
  apply_matrix(m, {0, 0, 1, 0, 1, 0, 1, 0, 0});
  EXPECT_EQ(m[0], (Rgb{3, 2, 1}));
  scale_pixels(m, 2.0f);
  EXPECT_EQ(m[0], (Rgb{6, 4, 2}));
}

}  // namespace
