/*
 * Converts colours between encoded RGB, linear RGB, XYZ and linear sRGB, and between a mode's
 * stored values and encoded RGB. Little CMS serves only to derive each space's matrix to XYZ from
 * its profile; the inverse is computed beside it and both stay in a table built on first use.
 * Transfer curves are evaluated here in closed form. XYZ is relative to D50, as profile colorants
 * are, so matrices of spaces with different white points can be chained.
 */
#include "adjust_color.h"

#include <cmath>
#include <lcms2.h>

namespace adjust_color {
namespace {

// When power is false the sRGB curve applies and gamma stays 0, unread. Both matrices are
// row-major.
struct SpaceRec {
  bool power = false;
  float gamma = 0;
  Mat3 to{}, from{};
};

// The caller owns the returned profile and closes it; it can be null when creation fails.
cmsHPROFILE make_profile(Space s) {
  cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE prim;
  cmsToneCurve* curve[3] = {nullptr, nullptr, nullptr};
  cmsHPROFILE p = nullptr;
  switch (s) {
    case Space::Srgb: return cmsCreate_sRGBProfile();
    case Space::AdobeRgb: {
      prim = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
      curve[0] = cmsBuildGamma(nullptr, 2.19921875);
      curve[1] = curve[2] = curve[0];
      p = cmsCreateRGBProfile(&d65, &prim, curve);
      break;
    }
    case Space::ProPhoto: {
      cmsCIExyY d50 = {0.3457, 0.3585, 1.0};
      prim = {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
      curve[0] = cmsBuildGamma(nullptr, 1.8);
      curve[1] = curve[2] = curve[0];
      p = cmsCreateRGBProfile(&d50, &prim, curve);
      break;
    }
    case Space::DisplayP3: {
      prim = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
      // Parametric type 4 takes g, a, b, c, d: (a*x + b)^g from d upwards and c*x below, the same
      // curve as srgb_dec_mag.
      double params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
      curve[0] = cmsBuildParametricToneCurve(nullptr, 4, params);
      curve[1] = curve[2] = curve[0];
      p = cmsCreateRGBProfile(&d65, &prim, curve);
      break;
    }
  }
  // The three entries are one curve and the profile holds its own copy, so it is freed exactly
  // once.
  if (curve[0]) cmsFreeToneCurve(curve[0]);
  return p;
}

SpaceRec build(Space s) {
  SpaceRec r;
  r.power = s == Space::AdobeRgb || s == Space::ProPhoto;
  r.gamma = s == Space::AdobeRgb ? 2.19921875f : s == Space::ProPhoto ? 1.8f : 0.0f;
  double m[9] = {0};
  cmsHPROFILE p = make_profile(s);
  if (p) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    // Each colorant fills one column, so linear (1, 0, 0) maps to red's XYZ. An unreadable tag
    // leaves its column zero and the determinant 0.
    for (int c = 0; c < 3; ++c) {
      auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[c]));
      if (!xyz) continue;
      m[0 + c] = xyz->X;
      m[3 + c] = xyz->Y;
      m[6 + c] = xyz->Z;
    }
    cmsCloseProfile(p);
  }
  for (int i = 0; i < 9; ++i) r.to[i] = static_cast<float>(m[i]);
  double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (det == 0) {
    r.from = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  } else {
    // The inverse is the adjugate over the determinant, worked in double and narrowed to float
    // last.
    double inv[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                     m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                     m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    for (int i = 0; i < 9; ++i) r.from[i] = static_cast<float>(inv[i] / det);
  }
  return r;
}

const SpaceRec& rec(Space s) {
  // Indexed by the enum's value, so the order here must follow Space; values past the end read the
  // sRGB entry.
  static const SpaceRec recs[4] = {build(Space::Srgb), build(Space::AdobeRgb), build(Space::ProPhoto),
                                   build(Space::DisplayP3)};
  unsigned i = static_cast<unsigned>(s);
  return recs[i < 4 ? i : 0];
}

// Curves the magnitude and restores the sign, so out-of-gamut negatives survive: pow of a negative
// base with a fractional exponent would give NaN. For example, srgb_decode(-0.5) is about -0.214.
inline float signed_apply(float v, float (*f)(float)) {
  if (std::isnan(v)) return v;
  float a = f(std::fabs(v));
  return v < 0 ? -a : a;
}

float srgb_dec_mag(float a) { return a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f); }
float srgb_enc_mag(float a) { return a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 0.41666666f) - 0.055f; }

}  // namespace

float srgb_decode(float v) { return signed_apply(v, srgb_dec_mag); }
float srgb_encode(float v) { return signed_apply(v, srgb_enc_mag); }

float decode(Space s, float v) {
  const SpaceRec& r = rec(s);
  if (!r.power) return srgb_decode(v);
  if (std::isnan(v)) return v;
  float a = std::pow(std::fabs(v), r.gamma);
  return v < 0 ? -a : a;
}

float encode(Space s, float v) {
  const SpaceRec& r = rec(s);
  if (!r.power) return srgb_encode(v);
  if (std::isnan(v)) return v;
  float a = std::pow(std::fabs(v), 1.0f / r.gamma);
  return v < 0 ? -a : a;
}

const Mat3& to_xyz(Space s) { return rec(s).to; }
const Mat3& from_xyz(Space s) { return rec(s).from; }

Rgb mul(const Mat3& m, const Rgb& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// sRGB returns early and so avoids the rounding of a trip through XYZ. Other spaces can give
// results below 0 or above 1, which are kept.
Rgb linear_to_working(const Rgb& lin, Space s) {
  if (s == Space::Srgb) return lin;
  return mul(from_xyz(Space::Srgb), mul(to_xyz(s), lin));
}

Rgb working_to_linear(const Rgb& lin, Space s) {
  if (s == Space::Srgb) return lin;
  return mul(from_xyz(s), mul(to_xyz(Space::Srgb), lin));
}

Rgb decode_to_working(const Rgb& enc, Space s) {
  Rgb lin;
  // fmax runs first because it returns the other operand for NaN, which makes a NaN channel 0.
  for (int c = 0; c < 3; ++c) lin[c] = decode(s, std::fmin(std::fmax(enc[c], 0.0f), 1.0f));
  return linear_to_working(lin, s);
}

Rgb decode_to_xyz(const Rgb& enc, Space s) {
  Rgb lin;
  for (int c = 0; c < 3; ++c) lin[c] = decode(s, enc[c]);
  return mul(to_xyz(s), lin);
}

}  // namespace adjust_color

namespace adjust_color {
namespace {
// The two branches of the Lab curve meet at this value, (6/29)^3, about 0.00886.
constexpr float EPS = 216.0f / 24389.0f;
constexpr float KAPPA = 24389.0f / 27.0f;
inline float c01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }
}  // namespace

Rgb mode_to_rgb(const Rgb& c, Mode m, Space s) {
  switch (m) {
    case Mode::Rgb:
    case Mode::Cmyk: return {c01(c[0]), c01(c[1]), c01(c[2])};
    // Stored grey carries a 2.2 gamma whatever the space: 0.5 becomes luminance 0.218, which
    // encodes to about 0.504 in sRGB.
    case Mode::Gray: {
      float g = std::fmin(std::fmax(c[0], 0.0f), 1.0f);
      float v = c01(encode(s, std::pow(g, 2.2f)));
      return {v, v, v};
    }
    // Stored channels are 0..1: L is scaled by 100, a and b by 255 with an offset of 128, so
    // 128/255 is neutral. A stored L of 0.5 gives fy = 66/116 = 0.569 and Y = 0.184.
    case Mode::Lab: {
      float fy = (c[0] * 100.0f + 16.0f) / 116.0f;
      float fx = (c[1] * 255.0f - 128.0f) / 500.0f + fy;
      float fz = fy - (c[2] * 255.0f - 128.0f) / 200.0f;
      auto finv = [](float t) {
        float t3 = t * t * t;
        return t3 > EPS ? t3 : (116.0f * t - 16.0f) / KAPPA;
      };
      // 0.9642 and 0.8249 are the D50 white's X and Z, matching the matrices, so a neutral Lab
      // colour comes out as grey.
      Rgb lin = mul(from_xyz(s), {finv(fx) * 0.9642f, finv(fy), finv(fz) * 0.8249f});
      return {c01(encode(s, lin[0])), c01(encode(s, lin[1])), c01(encode(s, lin[2]))};
    }
  }
  return c;
}

Rgb mode_from_rgb(const Rgb& c, Mode m, Space s) {
  switch (m) {
    case Mode::Rgb:
    case Mode::Cmyk: return c;
    case Mode::Gray: {
      // Clamped before the root, since an unclamped negative channel can pull Y below 0.
      float y = c01(decode_to_xyz(c, s)[1]);
      float g = std::pow(y, 0.45454544f);
      return {g, g, g};
    }
    case Mode::Lab: {
      Rgb xyz = decode_to_xyz(c, s);
      auto f = [](float t) { return t > EPS ? std::cbrt(t) : (t * KAPPA + 16.0f) / 116.0f; };
      float fx = f(xyz[0] / 0.9642f), fy = f(xyz[1]), fz = f(xyz[2] / 0.8249f);
      return {c01((116.0f * fy - 16.0f) / 100.0f), c01((500.0f * (fx - fy) + 128.0f) / 255.0f),
              c01((200.0f * (fy - fz) + 128.0f) / 255.0f)};
    }
  }
  return c;
}

}  // namespace adjust_color
