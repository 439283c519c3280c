// The lens step's geometry and kernel parameters: when it does nothing, the manual scales, which fit is in force,
// the vignetting gain, the fill and the key.
#include <gtest/gtest.h>

#include <cmath>

#include "develop/lens_geometry.h"

namespace {

lensprofile::Profile profile(bool tca, bool vig, double k1) {
  lensprofile::Profile p;
  p.dist = lensprofile::Poly5{k1, 0.0};
  if (tca) p.tca = lensprofile::TcaLinear{1.002, 0.997};
  if (vig) p.vig = std::array<double, 3>{-0.4, 0.1, 0.0};
  p.mm_per_px = (43.266615 / 1.5) / std::hypot(300.0, 200.0);
  p.hugin_mm = 0.5 * (43.266615 / 1.5) / std::sqrt(1.5 * 1.5 + 1);
  p.vig_mm = 0.5 * 43.266615 / 1.5;
  return p;
}

TEST(LensGeometry, NeutralSettingsDoNothingAndKeepTheKey) {
  Develop d;
  CaFit measured;
  measured.red = {1.01f, 0, 0};
  const lens::Geometry g = lens::geometry_of(std::nullopt, d, measured);
  EXPECT_TRUE(g.fit.is_identity()) << "the measured fit applies only with automatic correction";
  EXPECT_TRUE(lens::does_nothing(g, d));
  EXPECT_EQ(lens::geometry_key(77, g, d), 77u);
  // Any one manual correction or the measured fit makes it run, each under its own key.
  std::vector<uint64_t> keys;
  for (int i = 0; i < 4; ++i) {
    Develop e;
    if (i == 0) e.ca_red = 100;
    if (i == 1) e.ca_blue = -40;
    if (i == 2) e.distortion = 5;
    if (i == 3) e.ca_auto = true;
    const lens::Geometry ge = lens::geometry_of(std::nullopt, e, measured);
    EXPECT_FALSE(lens::does_nothing(ge, e)) << i;
    keys.push_back(lens::geometry_key(77, ge, e));
    EXPECT_NE(keys.back(), 77u);
    EXPECT_EQ(keys.back(), lens::geometry_key(77, ge, e));
  }
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]);
}

TEST(LensGeometry, ManualScalesFitAndParameters) {
  EXPECT_FLOAT_EQ(lens::manual_scale(100), 1.003f);
  EXPECT_FLOAT_EQ(lens::manual_scale(400), 1.003f);
  EXPECT_FLOAT_EQ(lens::manual_scale(-100), 0.997f);
  EXPECT_FLOAT_EQ(lens::manual_scale(0), 1.0f);
  // The profile's colour model wins over the measured fit while its amount is above 0.
  Develop d;
  d.ca_auto = true;
  d.lens_ca = 0.5f;
  CaFit measured;
  measured.blue = {0.99f, 0, 0};
  EXPECT_TRUE(lens::geometry_of(profile(true, false, 0), d, measured).fit.is_identity());
  d.lens_ca = 0;
  EXPECT_FALSE(lens::geometry_of(profile(true, false, 0), d, measured).fit.is_identity());
  EXPECT_FALSE(lens::geometry_of(profile(false, false, 0), d, measured).fit.is_identity());
  // Manual distortion: positive gives k < 0 and fit 1, negative a fit of 1 / (1 + k).
  const lens::Part whole{300, 200, 300, 200, 0, 0};
  auto none = lens::geometry_of(std::nullopt, Develop{}, {});
  auto pos = lens::lens_kernel_params(none, 20, 1, 1, whole);
  EXPECT_FLOAT_EQ(pos.prm[5], -3.0f);
  EXPECT_FLOAT_EQ(pos.prm[6], 1.0f);
  auto neg = lens::lens_kernel_params(none, -2, 1, 1, {100, 50, 300, 200, 40, 60});
  EXPECT_FLOAT_EQ(neg.prm[6], 1.0f / 1.3f);
  EXPECT_FLOAT_EQ(neg.prm[2], 110.0f);
  EXPECT_FLOAT_EQ(neg.prm[3], 40.0f);
  EXPECT_FLOAT_EQ(neg.prm[4], std::sqrt(300.0f * 300 + 200 * 200) / 2);
  EXPECT_EQ(neg.prm[8], 1.0f);
  EXPECT_EQ(neg.prm[11], 0.0f);
  for (float t : neg.tab) ASSERT_EQ(t, 1.0f);
}

TEST(LensGeometry, VignettingGainAndFill) {
  Develop d;
  const lens::Part whole{300, 200, 300, 200, 0, 0};
  const lens::Geometry g = lens::geometry_of(profile(false, true, -0.08), d, {});
  const lens::Kernel k = lens::lens_kernel_params(g, 0, 1, 1, whole);
  const size_t n = lens::TABLE_SIZE;
  const auto& pr = *g.profile;
  for (size_t j : {size_t(0), n / 3, n - 1}) {
    const double rg = double(j) * k.prm[14] / double(n - 1);
    const double rv = rg * pr.hugin_mm / pr.vig_mm;
    const double V = std::clamp(1 - 0.4 * rv * rv + 0.1 * rv * rv * rv * rv, 0.05, 2.0);
    EXPECT_NEAR(k.tab[3 * n + j], 1.0 / V, 1e-6) << j;
  }
  // Half the vignetting amount: V^-0.5.
  d.lens_vignetting = 0.5f;
  const lens::Kernel half = lens::lens_kernel_params(lens::geometry_of(profile(false, true, -0.08), d, {}), 0, 1, 1, whole);
  EXPECT_NEAR(half.tab[3 * n + n - 1], std::sqrt(k.tab[3 * n + n - 1]), 1e-5);
  // A lens whose source lies outward (ratio above 1) needs the frame enlarged to keep the border inside the
  // source; one whose source lies inward leaves room to show more. At the fill, the corner lands just inside.
  const lens::Geometry out = lens::geometry_of(profile(false, false, 0.08), d, {});
  const double grow = lens::auto_fill(out, 300, 200);
  EXPECT_GT(grow, 1.0);
  EXPECT_LT(lens::auto_fill(g, 300, 200), 1.0);
  EXPECT_EQ(k.prm[8], float(lens::auto_fill(g, 300, 200)));
  const double px_r = pr.mm_per_px / pr.hugin_mm;
  auto corner_x = [&](double f) {
    const double qx = 150 / f, qy = 100 / f, r = std::hypot(qx, qy) * px_r;
    return qx * (1 + 0.08 * r * r);
  };
  EXPECT_LE(corner_x(grow), 150.5 + 1e-9);
  EXPECT_GT(corner_x(grow * 0.999), 150.5);
  Develop off;
  off.lens_distortion = 0;
  EXPECT_EQ(lens::auto_fill(lens::geometry_of(profile(false, true, -0.08), off, {}), 300, 200), 1.0);
}

}  // namespace
