// Film-scan pixel conversion on the CPU: densities, exposures and the print curve.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "adjust/film.h"
#include "adjust/scan.h"

namespace {

// The n samples include both ends, so n must be at least 2: with one sample the division is 0 / 0.
std::vector<float> ramp(size_t n, float lo, float hi) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = lo + (hi - lo) * float(i) / float(n - 1);
  return v;
}

// Curves that hand their argument back, so that the tests see densities and exposures themselves.
PreparedScan transparent_scan() {
  PreparedScan p;
  // Each entry holds the density at its own position, from -0.4 to 4.4, so a lookup returns what
  // it was given. The spacing is 4.8 / 4095, about 0.0012.
  for (auto& c : p.inverse) c = ramp(4096, -0.4f, 4.4f);
  // Spans the same -8 to 6 that the tests pass to scan::lookup; with another range the curve would
  // no longer return its argument.
  p.print = ramp(8192, -8.0f, 6.0f);
  p.base = {0, 0, 0};
  p.gain = {1, 1, 1};
  p.offset = {0, 0, 0};
  p.anchor = 0;
  p.contrast = 1;
  p.brightness = 0;
  p.saturation = 1;
  p.crosstalk = 0;
  p.shadow_blue = 0;
  p.lab_shift = {0, 0, 0};
  p.filtration = {0, 0, 0};
  p.linear = true;
  p.medium = ScanMedium::Color;
  return p;
}

}  // namespace

TEST(ScanPixel, FastLogIsCloseToTheLogarithm) {
  for (float v : {1e-5f, 0.01f, 0.18f, 0.5f, 1.0f, 3.0f, 100.0f})
    EXPECT_NEAR(film::fast_log10(v), std::log10(v), 2e-4f) << v;
}

TEST(ScanPixel, DarkScansReadAsDensityFiveMinusBase) {
  PreparedScan p = transparent_scan();
  p.base = {0.7f, 0.8f, 0.9f};
  // Zero, negative, NaN and anything under 1e-5 all read as light 1e-5, which is density 5. The
  // bases bring that down to 4.3, 4.2 and 4.1, inside the inverse table that ends at 4.4; a
  // smaller base would test the table's end instead.
  for (float dark : {0.0f, 1e-6f, 1e-5f, -0.5f, std::nanf("")}) {
    const auto d = scan::densities(p, {dark, dark, dark});
    EXPECT_NEAR(d[0], 4.3f, 2e-3f) << dark;
    EXPECT_NEAR(d[1], 4.2f, 2e-3f) << dark;
    EXPECT_NEAR(d[2], 4.1f, 2e-3f) << dark;
  }
}

TEST(ScanPixel, EncodedScansAreDecodedFromSrgbFirst) {
  PreparedScan p = transparent_scan();
  p.linear = false;
  // Encoded 0.5 is linear 0.214, density 0.67; 0.25 is 0.0509, density 1.29; 1.0 stays 1, density
  // 0.
  const auto d = scan::densities(p, {0.5f, 0.25f, 1.0f});
  const float want[3] = {-std::log10(0.21404114f), -std::log10(0.050876088f), 0.0f};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(d[c], want[c], 2e-3f) << c;
}

TEST(ScanPixel, CurvesHoldTheirEndsOutsideTheirDomains) {
  PreparedScan p = transparent_scan();
  // End values far off the ramp tell holding the end entry apart from extending the line beyond
  // it.
  for (auto& c : p.inverse) {
    c.front() = -7.0f;
    c.back() = 9.0f;
  }
  // Linear light 100 is density -2, below -0.4; a base of -1 pushes density 5 to 6, above 4.4.
  EXPECT_EQ(scan::densities(p, {100.0f, 100.0f, 100.0f})[0], -7.0f);
  p.base = {-1, -1, -1};
  EXPECT_EQ(scan::densities(p, {0.0f, 0.0f, 0.0f})[1], 9.0f);

  PreparedScan q = transparent_scan();
  q.print.front() = 0.25f;
  q.print.back() = 0.75f;
  // Light 0.5 has density 0.30, so the exposures are about -19.7 here and 20.3 below, past both
  // ends of -8 to 6.
  q.brightness = -20.0f;
  EXPECT_EQ(q.apply({0.5f, 0.5f, 0.5f})[0], 0.25f);
  q.brightness = 20.0f;
  EXPECT_EQ(q.apply({0.5f, 0.5f, 0.5f})[2], 0.75f);
}

TEST(ScanPixel, PlainSettingsPrintEachChannelAtItsOwnExposure) {
  PreparedScan p = transparent_scan();
  p.gain = {1.2f, 0.9f, 1.1f};
  p.offset = {0.1f, -0.2f, 0.05f};
  p.anchor = 0.3f;
  p.contrast = 1.5f;
  p.brightness = 0.25f;
  const std::array<float, 3> colour = {0.2f, 0.4f, 0.6f};
  const auto x = scan::densities(p, colour);
  const auto out = p.apply(colour);
  for (int c = 0; c < 3; ++c) {
    // Red, for example: light 0.2 has density 0.699, then 1.2 * 0.699 + 0.1 - 0.3 = 0.639, times
    // 1.5 plus 0.25 gives 1.208. The comparison is exact, so the order of the float operations
    // matters.
    const float e = (p.gain[c] * x[c] + p.offset[c] - p.anchor) * p.contrast + p.brightness;
    EXPECT_EQ(out[c], scan::lookup(p.print, -8.0f, 6.0f, e)) << c;
  }
}

TEST(ScanPixel, BlackAndWhiteFilmUsesRedSettingsOnly) {
  PreparedScan p = transparent_scan();
  p.medium = ScanMedium::Bw;
  p.gain = {1.3f, 1.0f, 1.0f};
  p.offset = {0.2f, 0.0f, 0.0f};
  // Unequal channels, so equal outputs can only come from merging them.
  const std::array<float, 3> colour = {0.1f, 0.5f, 0.3f};
  const auto a = p.apply(colour);
  EXPECT_EQ(a[0], a[1]);
  EXPECT_EQ(a[1], a[2]);
  PreparedScan q = p;
  q.gain = {1.3f, 7.0f, -3.0f};
  q.offset = {0.2f, 5.0f, 2.0f};
  EXPECT_EQ(q.apply(colour), a);
  // The red curve is read at the mean of the three densities.
  const auto d = scan::densities(p, colour);
  EXPECT_EQ(d[0], d[2]);
}

TEST(ScanPixel, ShadowBlueAndGreenMaskMoveTheRightChannels) {
  PreparedScan p = transparent_scan();
  p.brightness = -3.0f;  // mean exposure well below -1
  const std::array<float, 3> colour = {0.3f, 0.3f, 0.3f};
  const auto plain = p.apply(colour);
  p.shadow_blue = 0.5f;
  const auto lifted = p.apply(colour);
  const auto x = scan::densities(p, colour);
  // The mean of the three exposures: density 0.523 - 3 = -2.477. Blue should then rise by (-1 +
  // 2.477) * 0.5 = 0.739, which shows directly because the print curve returns its argument.
  const float u = ((x[0] - 0.0f) * 1 + p.brightness + (x[1]) + p.brightness + x[2] + p.brightness) / 3.0f;
  EXPECT_EQ(lifted[0], plain[0]);
  EXPECT_EQ(lifted[1], plain[1]);
  EXPECT_NEAR(lifted[2] - plain[2], (-1.0f - u) * 0.5f, 1e-3f);

  // Excess green: red moves down by 0.3 of the mask times the excess, blue up by the whole.
  PreparedScan g = transparent_scan();
  g.lab_shift = {0.0f, 0.4f, 0.0f};
  // Taken with the shift already set, so that the two results differ by the mask alone: red falls
  // by 0.06 and blue rises by 0.2.
  const auto before = g.apply(colour);
  g.crosstalk = 0.5f;
  const auto after = g.apply(colour);
  EXPECT_NEAR(before[0] - after[0], 0.3f * 0.5f * 0.4f, 1e-3f);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_NEAR(after[2] - before[2], 0.5f * 0.4f, 1e-3f);
}
