/*
 * Checks how camera metadata becomes a colour description and how that becomes a transform to
 * ProPhoto. CameraColor::from_metadata refuses unusable input, sorts the calibrations and attaches
 * a spectral table entry where one applies. white_calibration and develop_camera_transform then
 * work from that description and a requested white. The chromaticity helpers are tested on their
 * own first, because later tests use them to judge their results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "develop/camcolor.h"

namespace {

using color::Mat3;

// A typical DSLR's XYZ-to-camera matrix (D65).
constexpr Mat3 CM_D65 = {0.4716f, 0.0603f, -0.0830f, -0.7798f, 1.5474f, 0.2480f, -0.1496f, 0.1937f, 0.6651f};
// The same sensor under standard light A, a little different.
constexpr Mat3 CM_A = {0.5309f, -0.0152f, -0.0567f, -0.6823f, 1.4480f, 0.2620f, -0.1147f, 0.2206f, 0.5932f};

// Builds a DNG description from the two illuminant codes in file order, where 17 is standard light
// A and 21 is D65. The maker and model name a camera that is in the spectral table, so a test can
// show that a DNG keeps its own matrices all the same.
CameraColorInput dng_input(uint16_t il0, uint16_t il1, bool second = true) {
  CameraColorInput in;
  in.is_color = true;
  in.as_shot_multipliers = {2.0f, 1.0f, 1.5f};
  in.daylight_multipliers = {2.0f, 1.0f, 1.5f};
  CameraColorInput::Dng d;
  d.color_matrix = {CM_D65, second ? CM_A : Mat3{}};
  d.camera_calibration = {color::IDENTITY, color::IDENTITY};
  d.illuminant = {il0, il1};
  in.dng = d;
  in.maker = "Canon";
  in.model = "EOS 5D";
  return in;
}

TEST(CamColor, TemperatureAndTintOfChromaticities) {
  // Each case has its own tolerances. A tint tolerance of 1e9 leaves the tint unchecked for the
  // strongly coloured points, and a tolerance of 0 demands the exact value, as for the tint limit
  // of 150. A NaN coordinate or a y of 0 gives the fallback of 6504 K with tint 0.
  struct Case {
    float x, y, t, tint, t_tol, tint_tol;
  } cases[] = {
      {0.3127f, 0.3290f, 6507.6f, 9.8f, 0.6f, 0.15f},
      {0.3457f, 0.3585f, 4995.8f, 10.0f, 0.6f, 0.15f},
      {0.4476f, 0.4074f, 2855.8f, -0.4f, 0.6f, 0.15f},
      {0.28f, 0.45f, 7034.0f, 150.0f, 10.0f, 0.0f},
      {0.15f, 0.06f, 15000.0f, 0.0f, 10.0f, 1e9f},
      {0.7f, 0.29f, 1500.0f, 0.0f, 3.0f, 1e9f},
      {std::nanf(""), 0.3f, 6504.0f, 0.0f, 0.0f, 0.0f},
      {0.3f, 0.0f, 6504.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const TemperatureTint r = temperature_tint_from_xy(c.x, c.y);
    EXPECT_NEAR(r.temperature, c.t, c.t_tol) << c.x << ", " << c.y;
    EXPECT_NEAR(r.tint, c.tint, c.tint_tol) << c.x << ", " << c.y;
  }
}

TEST(CamColor, ChromaticityRoundTripsNearTheLocus) {
  // The points stay near the locus because temperature and tint are limited; a point whose tint is
  // cut to 150 could not come back.
  const float pts[][2] = {{0.3127f, 0.3290f}, {0.3457f, 0.3585f}, {0.4476f, 0.4074f}, {0.29f, 0.30f}, {0.40f, 0.39f}};
  for (const auto& p : pts) {
    const TemperatureTint tt = temperature_tint_from_xy(p[0], p[1]);
    const Chromaticity c = xy_from_temperature_tint(tt.temperature, tt.tint);
    EXPECT_NEAR(c.x, p[0], 0.0002);
    EXPECT_NEAR(c.y, p[1], 0.0002);
  }
  const TemperatureTint d65 = temperature_tint_from_xy(0.3127f, 0.3290f);
  const Chromaticity back = xy_from_temperature_tint(d65.temperature, d65.tint);
  // D65 returns a hair away from its input, at 0.31269 and 0.32899. This pins that result ten
  // times tighter than the loop above.
  EXPECT_NEAR(back.x, 0.31269f, 2e-5);
  EXPECT_NEAR(back.y, 0.32899f, 2e-5);
}

TEST(CamColor, DngCalibrationsAreSortedAndReduced) {
  // Light A and D65 in either file order end up A first.
  for (auto order : {std::pair<uint16_t, uint16_t>{17, 21}, {21, 17}}) {
    auto cc = CameraColor::from_metadata(dng_input(order.first, order.second));
    ASSERT_TRUE(cc);
    ASSERT_EQ(cc->calibrations.size(), 2u);
    // Ascending temperature is the order kept, so light A at 2856 K comes first whichever way the
    // file lists the two.
    EXPECT_EQ(cc->calibrations[0].temperature, 2856.0f);
    EXPECT_EQ(cc->calibrations[1].temperature, 6504.0f);
  }
  // Equal temperatures keep the second; an unknown second temperature keeps the first.
  auto same = CameraColor::from_metadata(dng_input(21, 21));
  ASSERT_TRUE(same);
  ASSERT_EQ(same->calibrations.size(), 1u);
  // The illuminant field is the slot in the file, 0 or 1, not the light code, so 1 shows that the
  // second entry survived.
  EXPECT_EQ(same->calibrations[0].illuminant, 1u);
  auto unknown = CameraColor::from_metadata(dng_input(21, 0));
  ASSERT_TRUE(unknown);
  ASSERT_EQ(unknown->calibrations.size(), 1u);
  EXPECT_EQ(unknown->calibrations[0].illuminant, 0u);
  // A forward matrix on only one calibration is dropped from both.
  CameraColorInput fw = dng_input(17, 21);
  // Only slot 1 gets a forward matrix; slot 0 keeps the default one and counts as having none.
  fw.dng->forward_matrix[1] = {0.7f, 0.1f, 0.16f, 0.3f, 0.7f, 0.0f, 0.0f, 0.0f, 0.82f};
  auto cf = CameraColor::from_metadata(fw);
  ASSERT_TRUE(cf);
  EXPECT_FALSE(cf->calibrations[0].has_forward);
  EXPECT_FALSE(cf->calibrations[1].has_forward);
  // A DNG from elsewhere keeps its own matrices even from a listed camera; a native file gets the table.
  EXPECT_EQ(cf->camspec, nullptr);
  // A native file has no DNG part. Its single calibration comes from the camera-to-sRGB matrix,
  // which explains the 6504 K expected below: sRGB is defined for a D65 white.
  CameraColorInput native;
  native.is_color = true;
  native.as_shot_multipliers = {2.0f, 1.0f, 1.5f};
  native.daylight_multipliers = {2.1f, 1.0f, 1.4f};
  native.camera_to_srgb = {1.6f, -0.5f, -0.1f, -0.2f, 1.5f, -0.3f, 0.0f, -0.4f, 1.4f};
  native.maker = "Canon";
  native.model = "EOS 5D";
  auto nc = CameraColor::from_metadata(native);
  ASSERT_TRUE(nc);
  EXPECT_NE(nc->camspec, nullptr);
  EXPECT_EQ(nc->calibrations[0].temperature, 6504.0f);
}

TEST(CamColor, UnusableMetadataGivesNoDescription) {
  CameraColorInput base;
  base.is_color = true;
  base.as_shot_multipliers = {2.0f, 1.0f, 1.5f};
  base.daylight_multipliers = {2.1f, 1.0f, 1.4f};
  base.camera_to_srgb = color::IDENTITY;
  // The base input must be accepted first. Each refusal after it then comes from the one field
  // that was changed.
  ASSERT_TRUE(CameraColor::from_metadata(base));
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {0.0f, -1.0f, inf, std::nanf("")}) {
    CameraColorInput m = base;
    m.as_shot_multipliers[1] = bad;
    EXPECT_FALSE(CameraColor::from_metadata(m)) << bad;
    m = base;
    m.daylight_multipliers[2] = bad;
    EXPECT_FALSE(CameraColor::from_metadata(m)) << bad;
  }
  CameraColorInput singular = base;
  // An all-zero matrix has no inverse, so no XYZ-to-camera matrix can be derived from it.
  singular.camera_to_srgb = {};
  EXPECT_FALSE(CameraColor::from_metadata(singular));
  CameraColorInput mono = base;
  mono.is_color = false;
  EXPECT_FALSE(CameraColor::from_metadata(mono));
}

// Takes the as-shot white through three kinds of calibration: spectral table, forward matrices and
// plain colour matrices.
TEST(CamColor, AsShotTransforms) {
  // Spectral calibration: the as-shot white needs no gain and the root part is used.
  CameraColorInput native;
  native.is_color = true;
  native.as_shot_multipliers = {2.2f, 1.0f, 1.4f};
  native.daylight_multipliers = {2.1f, 1.0f, 1.4f};
  native.camera_to_srgb = color::IDENTITY;
  native.maker = "Canon";
  native.model = "EOS R6";
  auto sc = CameraColor::from_metadata(native);
  ASSERT_TRUE(sc && sc->camspec);
  const camcolor::Transform st = develop_camera_transform(*sc, camcolor::RequestedWhite::shot());
  for (float g : st.gains) EXPECT_NEAR(g, 1.0f, 1e-6);
  EXPECT_TRUE(st.has_root());
  // Forward matrices: the decoded white maps to ProPhoto white.
  CameraColorInput fw = dng_input(17, 21);
  // The rows sum to 0.96, 1.00 and 0.82, near the D50 white of 0.9642, 1 and 0.8249 but not on it.
  // Those sums alone would miss the tolerance of 1e-4 below, so the white comes out at 1 only if
  // the matrices are normalised.
  fw.dng->forward_matrix[0] = {0.80f, 0.10f, 0.06f, 0.30f, 0.75f, -0.05f, 0.02f, -0.10f, 0.90f};
  fw.dng->forward_matrix[1] = {0.70f, 0.15f, 0.11f, 0.28f, 0.80f, -0.08f, 0.01f, -0.08f, 0.89f};
  auto fc = CameraColor::from_metadata(fw);
  ASSERT_TRUE(fc);
  const camcolor::Transform ft = develop_camera_transform(*fc, camcolor::RequestedWhite::shot());
  const auto w = ft.apply({1.0f, 1.0f, 1.0f});
  for (float v : w) EXPECT_NEAR(v, 1.0f, 1e-4);
  // Bradford path: the shot's neutral also comes out neutral.
  auto mc = CameraColor::from_metadata(dng_input(17, 21));
  ASSERT_TRUE(mc);
  const auto mw = develop_camera_transform(*mc, camcolor::RequestedWhite::shot()).apply({1.0f, 1.0f, 1.0f});
  // Neutral is checked as channel ratios and the level separately, so a failure tells a colour
  // cast from a wrong brightness.
  EXPECT_NEAR(mw[0] / mw[1], 1.0f, 1e-3);
  EXPECT_NEAR(mw[2] / mw[1], 1.0f, 1e-3);
  EXPECT_NEAR(mw[1], 1.0f, 1e-3);
}

TEST(CamColor, RequestedWhitesAndNeutrals) {
  auto cc = CameraColor::from_metadata(dng_input(17, 21));
  ASSERT_TRUE(cc);
  // A white whose neutral would have a non-positive channel falls back to the shot's neutral.
  const WhiteCalibration odd = white_calibration(*cc, camcolor::RequestedWhite::xy(0.7f, 0.29f));
  EXPECT_EQ(odd.neutral, cc->as_shot_neutral());
  // The neutral of a requested white leads back to that white.
  const WhiteCalibration d55 = white_calibration(*cc, camcolor::RequestedWhite::xy(0.3324f, 0.3474f));
  // A neutral depends on the matrix and the matrix depends on the white, so going back has to
  // settle on a white that agrees with both.
  const Chromaticity back = white_xy_for_neutral(*cc, d55.neutral);
  EXPECT_NEAR(back.x, 0.3324f, 1e-4);
  EXPECT_NEAR(back.y, 0.3474f, 1e-4);
  // A spectral camera's own 2850 K neutral converges near 2850 K.
  CameraColorInput native;
  native.is_color = true;
  native.as_shot_multipliers = {2.2f, 1.0f, 1.4f};
  native.daylight_multipliers = {2.1f, 1.0f, 1.4f};
  native.camera_to_srgb = color::IDENTITY;
  native.maker = "Nikon";
  native.model = "D850";
  auto sc = CameraColor::from_metadata(native);
  ASSERT_TRUE(sc && sc->camspec);
  // Entry 2 of the table is the 2850 K calibration. The 40 K allowance covers the gap between its
  // measured neutral and the white the search settles on.
  const Chromaticity c = white_xy_for_neutral(*sc, sc->camspec->calibrations[2].neutral);
  EXPECT_NEAR(temperature_tint_from_xy(c.x, c.y).temperature, 2850.0f, 40.0f);
}

}  // namespace
