/*
 * Checks the built-in table of camera calibrations: finding a camera by maker and model, the
 * numeric rules each entry keeps, and the interpolation between temperatures. white_xy computes
 * the expected white independently of the table, so the colour matrices are tested against a
 * second source. The interpolation test uses the same ascending order of temperatures that the
 * invariant test establishes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "develop/camspec.h"

namespace {

// The white of a calibration: a black body up to 4000 K, CIE daylight from 4500 K.
std::array<double, 2> white_xy(double t) {
  // Approximates the black body in CIE 1960 u and v, then converts to x and y. The gap between
  // 4000 and 4500 K does not matter, because the table has no temperature inside it.
  if (t <= 4000) {
    const double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    const double d = 2 * u - 8 * v + 4;
    return {3 * u / d, 2 * v / d};
  }
  // The CIE daylight polynomials change at 7000 K. At 6500 K they give x of about 0.3128, and the
  // next step gives y of about 0.3292.
  const double x = t <= 7000 ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063
                             : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 0.24748e3 / t + 0.237040;
  return {x, -3 * x * x + 2.87 * x - 0.275};
}

// Case and surrounding blanks do not matter, but the maker has to match as a whole, so a longer
// company name finds nothing. An alias leads to the entry it shares, whose model name differs from
// the one asked for.
TEST(Camspec, ScanFindsModelsBeforeAliasesAndMakersWhole) {
  struct Case {
    const char* maker;
    const char* model;
    const char* found;  // model of the entry, or null
  } cases[] = {
      {"canon", "  eos r6m2 ", "EOS R6m2"},
      {"Canon Inc.", "EOS R6m2", nullptr},
      {"Canon", "EOS M", "EOS M"},
      {"Canon", "EOS 650D", "EOS 100D"},
      {"Canon", "EOS 700D", "EOS 100D"},
      {"Fujifilm", "X-E4", "X-T3"},
      {"Nikon", "D3400", "D3300"},
      {"Sony", "ILCE-7CM2", "ILCE-7CM2"},
      {"Nikon", "Z 6_2", "Z f"},
      {"Sony", "Z 6_2", nullptr},
      {"Canon", "EOS 5D", "EOS 5D"},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    const camspec::Camera* cam = camspec::scan(c.maker, c.model);
    if (!c.found) {
      EXPECT_EQ(cam, nullptr) << c.maker << " / " << c.model;
    } else {
      // Stops the test on a missing entry, since the next check reads through the pointer.
      ASSERT_NE(cam, nullptr) << c.maker << " / " << c.model;
      EXPECT_STREQ(cam->model, c.found) << c.maker << " / " << c.model;
    }
  }
}

TEST(Camspec, EveryCalibrationKeepsTheTableInvariants) {
  const float temps[15] = {2000, 2400, 2850, 3200, 3600, 4000, 4500, 5000, 5500, 6000, 6500, 7500, 9000, 12000, 18000};
  const double d50[3] = {0.9642, 1.0, 0.8249};
  int makers[6] = {};
  for (const camspec::Camera& cam : camspec::CAMERAS) {
    const std::string maker = cam.maker;
    // Counts the entries for each maker; a name not listed falls into the last slot. The totals at
    // the end therefore change whenever a camera is added.
    makers[maker == "Canon" ? 0 : maker == "Fujifilm" ? 1 : maker == "Hasselblad" ? 2 : maker == "Nikon" ? 3 : maker == "Panasonic" ? 4 : 5]++;
    ASSERT_EQ(cam.calibrations.size(), 15u) << cam.model;
    for (size_t k = 0; k < 15; ++k) {
      const camspec::Calibration& c = cam.calibrations[k];
      EXPECT_EQ(c.temperature, temps[k]);
      for (int r = 0; r < 3; ++r) {
        // Row r of the linear and root matrices taken together must sum to the D50 white, so row 0
        // gives 0.9642 and row 2 gives 0.8249.
        double s = 0;
        for (int j = 0; j < 3; ++j) s += c.lin[3 * r + j] + c.root[3 * r + j];
        EXPECT_NEAR(s, d50[r], 0.0005) << cam.model << " " << c.temperature << " row " << r;
      }
      // Neutrals are scaled so that their largest channel is exactly 1, hence the comparison
      // without a tolerance.
      EXPECT_EQ(std::max({c.neutral[0], c.neutral[1], c.neutral[2]}), 1.0f) << cam.model << " " << c.temperature;
      const auto xy = white_xy(c.temperature);
      // XYZ of the white with Y set to 1, which is why the middle column of the matrix is added
      // without a factor below. The matrix must turn this white into the stored neutral.
      const double X = xy[0] / xy[1], Z = (1 - xy[0] - xy[1]) / xy[1];
      for (int r = 0; r < 3; ++r) {
        const double n = c.color_matrix[3 * r] * X + c.color_matrix[3 * r + 1] + c.color_matrix[3 * r + 2] * Z;
        EXPECT_NEAR(n, c.neutral[r], 0.0015) << cam.model << " " << c.temperature << " channel " << r;
      }
    }
  }
  EXPECT_EQ(makers[0], 22);
  EXPECT_EQ(makers[1], 3);
  EXPECT_EQ(makers[2], 1);
  EXPECT_EQ(makers[3], 11);
  EXPECT_EQ(makers[4], 1);
  EXPECT_EQ(makers[5], 9);
}

TEST(Camspec, TheEos5DCarriesItsMeasuredCalibrations) {
  const camspec::Camera* cam = camspec::scan("Canon", "EOS 5D");
  ASSERT_NE(cam, nullptr);
  const camspec::Calibration& a = cam->calibrations[0];
  // Entry 10 is the 6500 K calibration, as its temperature confirms below.
  const camspec::Calibration& b = cam->calibrations[10];
  EXPECT_FLOAT_EQ(a.lin[0], 0.514562f);
  EXPECT_FLOAT_EQ(a.root[7], -1.47524f);
  EXPECT_FLOAT_EQ(a.neutral[2], 0.204022f);
  EXPECT_FLOAT_EQ(a.color_matrix[4], 1.49121f);
  EXPECT_EQ(b.temperature, 6500.0f);
  EXPECT_FLOAT_EQ(b.lin[8], 1.2855f);
  EXPECT_FLOAT_EQ(b.neutral[0], 0.417426f);
  EXPECT_FLOAT_EQ(b.color_matrix[0], 0.608534f);
}

TEST(Camspec, InterpolationInMiredWithEndsAndBadTemperatures) {
  const auto cals = camspec::scan("Canon", "EOS 5D")->calibrations;
  auto same = [](const camspec::Interpolated& r, const camspec::Calibration& c) {
    return r.lin == c.lin && r.root == c.root && r.color_matrix == c.color_matrix;
  };
  // Temperatures at or beyond an end return that end's calibration untouched; nothing is
  // extrapolated.
  EXPECT_TRUE(same(camspec::interpolate(cals, 2000.0f), cals[0]));
  EXPECT_TRUE(same(camspec::interpolate(cals, 1500.0f), cals[0]));
  EXPECT_TRUE(same(camspec::interpolate(cals, 18000.0f), cals[14]));
  EXPECT_TRUE(same(camspec::interpolate(cals, 25000.0f), cals[14]));
  const auto at6504 = camspec::interpolate(cals, 6504.0f);
  // Zero and NaN are read as 6504 K instead of reaching the reciprocal.
  EXPECT_EQ(camspec::interpolate(cals, 0.0f).lin, at6504.lin);
  EXPECT_EQ(camspec::interpolate(cals, std::nanf("")).color_matrix, at6504.color_matrix);
  // The weight of the 6500 K entry, taken on reciprocal temperature. Interpolating in plain kelvin
  // would give 0.996 instead of 0.99539.
  const double w = (1.0 / 6504 - 1.0 / 7500) / (1.0 / 6500 - 1.0 / 7500);
  EXPECT_NEAR(w, 0.99539, 0.00001);
  for (int k = 0; k < 9; ++k)
    EXPECT_NEAR(at6504.lin[k], cals[11].lin[k] + (cals[10].lin[k] - cals[11].lin[k]) * w, 1e-5);
}

}  // namespace
