// Colour spaces: curves, matrices, ICC profiles of the four spaces and the qualifier key.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <lcms2.h>

#include "color/color.h"
#include "adjust/qualifier.h"

using namespace color;

namespace {

const Space ALL[4] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3};

void expect_bits_eq(const Vec3& a, const Vec3& b) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << i;
}

}  // namespace

TEST(ColorSpaces, RecordsHoldCurvesAndProfileColorants) {
  EXPECT_EQ(space_data(Space::Srgb).curve.tag, 0u);
  EXPECT_EQ(space_data(Space::AdobeRgb).curve.tag, 1u);
  EXPECT_EQ(space_data(Space::AdobeRgb).curve.gamma, 2.19921875f);
  EXPECT_EQ(space_data(Space::ProPhoto).curve.gamma, 1.8f);
  EXPECT_EQ(space_data(Space::DisplayP3).curve.tag, 0u);
  EXPECT_EQ(space_data(Space::DisplayP3).curve.gamma, 0.0f);
  // An unknown space byte reads the sRGB record.
  EXPECT_EQ(&space_data(static_cast<Space>(7)), &space_data(Space::Srgb));

  // sRGB's colorant columns, as profiles carry them (D50, Bradford).
  const Mat3 expect = {0.4358f, 0.3853f, 0.1431f, 0.2224f, 0.7170f, 0.0606f, 0.0139f, 0.0972f, 0.7141f};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(space_data(Space::Srgb).to_xyz[i], expect[i], 1e-3) << i;
  for (Space s : ALL) {
    const SpaceData& d = space_data(s);
    // White of every space maps to D50.
    Vec3 w = mul(d.to_xyz, Vec3{1, 1, 1});
    EXPECT_NEAR(w[0], 0.9642f, 1e-3);
    EXPECT_NEAR(w[1], 1.0f, 1e-3);
    EXPECT_NEAR(w[2], 0.8249f, 1e-3);
    Mat3 id = mat_mul(d.from_xyz, d.to_xyz);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], IDENTITY[i], 1e-5);
  }
}

TEST(ColorSpaces, CurvesKeepSignAndRoundTrip) {
  for (Space s : ALL) {
    const mode::Curve& c = space_data(s).curve;
    for (float v : {0.0f, 0.001f, 0.003f, 0.04f, 0.2f, 0.5f, 0.9f, 1.0f, 1.7f}) {
      float d = curve_decode(c, v);
      EXPECT_EQ(curve_decode(c, -v), -d);
      EXPECT_NEAR(curve_encode(c, d), v, 2e-6f * std::fmax(1.0f, v));
      EXPECT_EQ(curve_encode(c, -d), -curve_encode(c, d));
    }
    EXPECT_TRUE(std::isnan(curve_decode(c, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(curve_encode(c, std::numeric_limits<float>::quiet_NaN())));
  }
  // The piecewise sRGB curve: linear segment up to 0.04045, power above.
  EXPECT_EQ(srgb_decode(0.04f), 0.04f / 12.92f);
  EXPECT_EQ(srgb_decode(0.5f), std::pow((0.5f + 0.055f) / 1.055f, 2.4f));
  EXPECT_EQ(srgb_encode(0.002f), 12.92f * 0.002f);
  // Adobe RGB's exponent is 563/256, not 2.2.
  float adobe = curve_decode(space_data(Space::AdobeRgb).curve, 0.5f);
  EXPECT_EQ(adobe, std::pow(0.5f, 2.19921875f));
  EXPECT_NE(adobe, std::pow(0.5f, 2.2f));
}

TEST(ColorSpaces, SrgbPassesThroughBitForBit) {
  const Vec3 odd[] = {{1.5f, -0.25f, 0.3f}, {-3.0f, 7.0f, 0.0f}, {0.1f, 0.2f, 0.3f}};
  for (const Vec3& c : odd) {
    expect_bits_eq(linear_to_working(c, Space::Srgb), c);
    expect_bits_eq(srgb_to_space(c, Space::Srgb), c);
  }
}

TEST(ColorSpaces, DecodeToXyzKeepsSignWhileWorkingClamps) {
  Vec3 neg = decode_to_xyz({-0.5f, 0, 0}, Space::Srgb);
  Vec3 pos = decode_to_xyz({0.5f, 0, 0}, Space::Srgb);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(neg[i], -pos[i]);
  Vec3 w = decode_to_working({-0.5f, 0, 0}, Space::Srgb);
  for (float v : w) EXPECT_EQ(v, 0.0f);
  // A ProPhoto grey is an sRGB grey in linear light.
  Vec3 g = decode_to_working({0.5f, 0.5f, 0.5f}, Space::ProPhoto);
  for (float v : g) EXPECT_NEAR(v, std::pow(0.5f, 1.8f), 1e-4f);
}

TEST(ColorSpaces, SpaceToSpaceMatrices) {
  for (Space a : ALL) {
    Mat3 m = space_to_space_matrix(a, a);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], IDENTITY[i], 1e-5f);
    for (Space b : ALL) {
      Vec3 w = mul(space_to_space_matrix(a, b), Vec3{1, 1, 1});
      for (float v : w) EXPECT_NEAR(v, 1.0f, 1e-3f) << int(a) << "->" << int(b);
    }
  }
  // The product is exactly from_xyz(b) x to_xyz(a) in f32.
  Mat3 m = space_to_space_matrix(Space::ProPhoto, Space::Srgb);
  Mat3 e = mat_mul(space_data(Space::Srgb).from_xyz, space_data(Space::ProPhoto).to_xyz);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], e[i]);
}

TEST(ColorSpaces, SrgbToSpaceEncodesAndClamps) {
  // sRGB red is inside Display P3 and comes back through the inverse matrix.
  Vec3 red = srgb_to_space({1, 0, 0}, Space::DisplayP3);
  for (float v : red) EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
  Vec3 lin = {curve_decode(space_data(Space::DisplayP3).curve, red[0]),
              curve_decode(space_data(Space::DisplayP3).curve, red[1]),
              curve_decode(space_data(Space::DisplayP3).curve, red[2])};
  Vec3 back = linear_to_working(lin, Space::DisplayP3);
  EXPECT_NEAR(back[0], 1.0f, 1e-4f);
  EXPECT_NEAR(back[1], 0.0f, 1e-4f);
  EXPECT_NEAR(back[2], 0.0f, 1e-4f);
  // Values above white clamp to 1 in the target.
  Vec3 hot = srgb_to_space({1.5f, 1.5f, 1.5f}, Space::AdobeRgb);
  for (float v : hot) EXPECT_EQ(v, 1.0f);
}

TEST(ColorSpaces, Mat3Inverse) {
  auto id = mat3_inverse(IDENTITY);
  ASSERT_TRUE(id.has_value());
  for (int i = 0; i < 9; ++i) EXPECT_EQ((*id)[i], IDENTITY[i]);
  // Determinant 1e-13: too small.
  EXPECT_FALSE(mat3_inverse({1e-13f, 0, 0, 0, 1, 0, 0, 0, 1}).has_value());
  EXPECT_TRUE(mat3_inverse({1e-11f, 0, 0, 0, 1, 0, 0, 0, 1}).has_value());
  // Determinant 1 but an inverse entry of 1e60 does not fit in f32.
  EXPECT_FALSE(mat3_inverse({1, 1e30f, 0, 0, 1, 1e30f, 0, 0, 1}).has_value());
  EXPECT_FALSE(mat3_inverse({std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1}).has_value());
  Mat3 m = {2, 1, 0, 0, 3, 1, 1, 0, 4};
  auto inv = mat3_inverse(m);
  ASSERT_TRUE(inv.has_value());
  // det 25: entry (0, 0) is 12 / 25 in double, rounded once.
  EXPECT_EQ((*inv)[0], static_cast<float>(12.0 / 25.0));
  Mat3 p = mat_mul(m, *inv);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(p[i], IDENTITY[i], 1e-6f);
}

TEST(ColorSpaces, RecognisesProfilesOfTheFourSpaces) {
  for (Space s : ALL) {
    IccProfile p = built_in_profile(s);
    ASSERT_TRUE(p);
    EXPECT_EQ(space_of_icc_profile(p.get()), static_cast<uint8_t>(s));
    // The same through the bytes a file would embed.
    std::vector<uint8_t> bytes = icc_profile_bytes(s);
    ASSERT_FALSE(bytes.empty());
    IccProfile parsed = parse_icc_profile(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(space_of_icc_profile(parsed.get()), static_cast<uint8_t>(s));
  }
  // Unknown space bytes pick the sRGB profile.
  IccProfile odd = parse_icc_profile(icc_profile_bytes(static_cast<Space>(9)));
  EXPECT_EQ(space_of_icc_profile(odd.get()), 0);
  EXPECT_FALSE(parse_icc_profile(std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(parse_icc_profile({}));
}

TEST(ColorSpaces, RejectsOtherProfilesWith255) {
  // Gray.
  cmsToneCurve* g22 = cmsBuildGamma(nullptr, 2.2);
  IccProfile gray(cmsCreateGrayProfile(cmsD50_xyY(), g22));
  EXPECT_EQ(space_of_icc_profile(gray.get()), 255);
  // CMYK (data colour space is what counts).
  IccProfile cmyk(cmsCreateProfilePlaceholder(nullptr));
  cmsSetColorSpace(cmyk.get(), cmsSigCmykData);
  EXPECT_EQ(space_of_icc_profile(cmyk.get()), 255);
  // Lab.
  IccProfile lab(cmsCreateLab4Profile(nullptr));
  EXPECT_EQ(space_of_icc_profile(lab.get()), 255);

  cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE srgb_prim = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* curves[3] = {g22, g22, g22};
  // sRGB primaries with a pure 2.2 curve: the greys at 0.05 and 0.2 tell the curves apart.
  IccProfile gamma22(cmsCreateRGBProfile(&d65, &srgb_prim, curves));
  EXPECT_EQ(space_of_icc_profile(gamma22.get()), 255);
  // Adobe primaries with a green off by 0.01: colorants differ beyond 0.004.
  cmsToneCurve* adobe_g = cmsBuildGamma(nullptr, 2.19921875);
  cmsToneCurve* ac[3] = {adobe_g, adobe_g, adobe_g};
  cmsCIExyYTRIPLE near_adobe = {{0.64, 0.33, 1}, {0.21, 0.70, 1}, {0.15, 0.06, 1}};
  IccProfile near(cmsCreateRGBProfile(&d65, &near_adobe, ac));
  EXPECT_EQ(space_of_icc_profile(near.get()), 255);
  // Same primaries, exact curve: recognised although made elsewhere.
  cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  IccProfile same(cmsCreateRGBProfile(&d65, &adobe, ac));
  EXPECT_EQ(space_of_icc_profile(same.get()), 1);
  cmsFreeToneCurve(adobe_g);
  cmsFreeToneCurve(g22);
  EXPECT_EQ(space_of_icc_profile(nullptr), 255);
}

TEST(ColorSpaces, RecognisesProfilesFromFiles) {
  struct Case {
    const char* path;
    uint8_t expect;
  };
  const Case cases[] = {{"/usr/share/color/icc/sRGB.icc", 0},
                        {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", 1},
                        {"/usr/share/color/icc/LStar-RGB.icc", 255},
                        {"/usr/share/color/icc/Gray.icc", 255}};
  int seen = 0;
  for (const Case& c : cases) {
    std::ifstream f(c.path, std::ios::binary);
    if (!f) continue;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    IccProfile p = parse_icc_profile(bytes);
    ASSERT_TRUE(p) << c.path;
    EXPECT_EQ(space_of_icc_profile(p.get()), c.expect) << c.path;
    ++seen;
  }
  if (seen == 0) GTEST_SKIP() << "no system ICC profiles installed";
}

TEST(ColorSpaces, QualifierKey) {
  Qualifier q;  // half width 180, ranges (0, 1): every colour has weight 1
  for (float l : {0.0f, 0.4f, 1.0f})
    for (float c : {0.0f, 0.005f, 0.2f})
      for (float h : {0.0f, 123.0f, 359.0f}) EXPECT_EQ(q.key_lch(l, c, h), 1.0f);
  q.invert = true;
  EXPECT_EQ(q.key_lch(0.5f, 0.1f, 10.0f), 0.0f);

  Qualifier hue;
  hue.hue = 350.0f;
  hue.hue_width = 20.0f;
  hue.soft = 0.0f;
  EXPECT_EQ(hue.key_lch(0.5f, 0.2f, 5.0f), 1.0f);     // 15 degrees away across 0/360
  EXPECT_EQ(hue.key_lch(0.5f, 0.2f, 100.0f), 0.0f);   // far hue
  EXPECT_EQ(hue.key_lch(0.5f, 0.008f, 350.0f), 0.0f); // no chroma: the gate closes
  float edge = hue.key_lch(0.5f, 0.2f, 12.0f);        // 22 degrees: inside the 4-degree soft edge
  EXPECT_GT(edge, 0.0f);
  EXPECT_LT(edge, 1.0f);

  Qualifier lum;
  lum.lum = {0.4f, 0.6f};
  lum.soft = 0.0f;  // band 0.02
  EXPECT_EQ(lum.key_lch(0.5f, 0.0f, 0.0f), 1.0f);
  EXPECT_EQ(lum.key_lch(0.37f, 0.0f, 0.0f), 0.0f);
  EXPECT_EQ(lum.key_lch(0.63f, 0.0f, 0.0f), 0.0f);
  EXPECT_NEAR(lum.key_lch(0.39f, 0.0f, 0.0f), 0.5f, 1e-4f);
  Qualifier chroma;
  chroma.chroma = {0.5f, 1.0f};  // Oklab chroma from 0.15
  chroma.soft = 0.0f;
  EXPECT_EQ(chroma.key_lch(0.5f, 0.3f, 0.0f), 1.0f);
  EXPECT_EQ(chroma.key_lch(0.5f, 0.03f, 0.0f), 0.0f);
}
