/*
 * Turns a raw file's colour metadata into a transform from decoded camera RGB to linear ProPhoto
 * RGB for a chosen white. from_metadata gathers one or two matrix calibrations, or derives one
 * from the daylight multipliers, and may attach a spectral table entry, which then takes
 * precedence. calibration_at supplies the matrices for a chromaticity, and white_xy_for_neutral
 * repeats it until chromaticity and camera neutral agree. develop_camera_transform combines the
 * results into gains and matrices, which Transform::apply runs on a colour.
 */
#include "develop/camcolor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using color::Mat3;
using V3 = std::array<float, 3>;

// A matrix left at its zero default counts as absent. The comparison is exact, so a single tiny
// entry makes it present.
bool all_zero(const Mat3& m) {
  for (float v : m)
    if (v != 0.0f) return false;
  return true;
}
bool all_finite(const Mat3& m) {
  for (float v : m)
    if (!std::isfinite(v)) return false;
  return true;
}
Mat3 diag(const V3& d) { return {d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}; }
bool pos_finite(float v) { return v > 0.0f && std::isfinite(v); }

// Smallest of three, skipping a NaN.
float min3(const V3& v) {
  float m = std::numeric_limits<float>::infinity();
  for (float x : v)
    if (x < m) m = x;
  return m;
}

// Indexed by light-source code, with 0 where there is no temperature: code 17 gives 2856 K, code
// 21 gives 6504 K. from_metadata tests for that 0 before it keeps two calibrations for
// interpolation.
constexpr float LIGHT_SOURCE_TEMPERATURES[25] = {0,    5503, 4150, 2856, 5503, 0,    0,    0,    0,
                                                 5503, 6504, 7504, 6430, 5050, 4150, 3525, 3000, 2856,
                                                 4874, 6774, 5503, 6504, 7504, 5003, 3200};

// Rational approximation of the Planckian locus, t in kelvin; krystek_v is its counterpart for v.
// Both work in double, and planck_uv rounds the result.
double krystek_u(double t) {
  return (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
}
double krystek_v(double t) {
  return (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
}
// fmax returns the other argument when one is NaN, so a NaN temperature becomes 1000 K.
float clamp_t(float t) { return std::fmin(std::fmax(t, 1000.0f), 15000.0f); }

// XYZ of a chromaticity scaled to Y = 1; y must not be 0.
V3 xyz_of(float x, float y) { return {x / y, 1.0f, (1.0f - x - y) / y}; }

}  // namespace

float light_source_temperature(uint32_t code) { return code < 25 ? LIGHT_SOURCE_TEMPERATURES[code] : 0.0f; }

std::array<float, 2> planck_uv(float temperature) {
  double t = temperature;
  return {static_cast<float>(krystek_u(t)), static_cast<float>(krystek_v(t))};
}

std::array<float, 2> planck_normal(float temperature) {
  auto a = planck_uv(clamp_t(temperature + 10.0f));
  auto b = planck_uv(clamp_t(temperature - 10.0f));
  float du = a[0] - b[0], dv = a[1] - b[1];
  // When both ends clamp to the same temperature the difference is zero; the floor avoids 0/0 and
  // the normal comes out as zero.
  float len = std::fmax(std::sqrt(du * du + dv * dv), 1e-9f);
  return {-dv / len, du / len};
}

TemperatureTint temperature_tint_from_xy(float x, float y) {
  if (!std::isfinite(x) || !(y > 0.0f) || !std::isfinite(y)) return {6504.0f, 0.0f};
  // CIE 1931 x, y to CIE 1960 u, v, the plane in which planck_uv gives the locus.
  const float den = -2.0f * x + 12.0f * y + 3.0f;
  const float u = 4.0f * x / den, v = 6.0f * y / den;
  float best = FLT_MAX, best_t = 6504.0f;
  for (int k = 0; k < 1201; ++k) {
    // The search steps evenly in mired (1e6 / kelvin), half a mired at a time from 15000 K down to
    // 1500 K. The first step goes from 15000 to about 14888 K, the last covers only about 1 K.
    const float m = 66.666664f + 0.5f * static_cast<float>(k);
    if (!(m <= 666.6667f)) break;
    const float t = 1e6f / m;
    auto p = planck_uv(clamp_t(t));
    const float d = (u - p[0]) * (u - p[0]) + (v - p[1]) * (v - p[1]);
    if (d < best) {
      best = d;
      best_t = t;
    }
  }
  auto p = planck_uv(clamp_t(best_t));
  auto n = planck_normal(best_t);
  // Tint is the signed distance from the locus along its normal, times -3000. A white 0.01 above
  // the locus, on the larger v side, gets about +30, and the limit of 150 is reached at 0.05.
  float tint = -3000.0f * ((u - p[0]) * n[0] + (v - p[1]) * n[1]);
  tint = std::fmin(std::fmax(tint, -150.0f), 150.0f);
  return {best_t, tint};
}

// Inverse of temperature_tint_from_xy within its ranges, so the factor -3000 and the normal must
// stay the same in both. A tint of 30 moves the point by -0.01 along the normal.
Chromaticity xy_from_temperature_tint(float temperature, float tint) {
  auto p = planck_uv(clamp_t(temperature));
  auto n = planck_normal(temperature);
  const float s = tint / -3000.0f;
  const float u = p[0] + n[0] * s, v = p[1] + n[1] * s;
  const float d = 2.0f * u - 8.0f * v + 4.0f;
  return {3.0f * u / d, 2.0f * v / d};
}

std::array<float, 3> camcolor::Transform::apply(const std::array<float, 3>& c) const {
  const V3 b = {c[0] * gains[0], c[1] * gains[1], c[2] * gains[2]};
  V3 out = color::mul(lin, b);
  if (has_root()) {
    // Negative channels are raised to 0 for the square roots only, which would otherwise give NaN;
    // the linear part keeps them.
    const V3 p = {std::fmax(b[0], 0.0f), std::fmax(b[1], 0.0f), std::fmax(b[2], 0.0f)};
    // The order red-green, green-blue, red-blue must match the columns of root. Each term scales
    // with exposure like the channels do: doubling a non-negative colour doubles the output.
    const V3 q = {std::sqrt(p[0] * p[1]), std::sqrt(p[1] * p[2]), std::sqrt(p[0] * p[2])};
    const V3 r = color::mul(root, q);
    out = {out[0] + r[0], out[1] + r[1], out[2] + r[2]};
  }
  return out;
}

bool camcolor::Transform::has_root() const { return !all_zero(root); }

std::optional<CameraColor> CameraColor::from_metadata(const CameraColorInput& meta) {
  if (!meta.is_color) return std::nullopt;
  for (float m : meta.as_shot_multipliers)
    if (!pos_finite(m)) return std::nullopt;
  CameraColor cc;
  // Only the ratios matter, so the largest becomes 1: multipliers 2, 1, 1.5 are stored as 1, 0.5,
  // 0.75, and as_shot_neutral then gives 0.5, 1, 0.667.
  const float mx = std::max({meta.as_shot_multipliers[0], meta.as_shot_multipliers[1], meta.as_shot_multipliers[2]});
  for (int i = 0; i < 3; ++i) cc.multipliers[i] = meta.as_shot_multipliers[i] / mx;

  std::vector<MatrixCalibration> cals;
  if (meta.dng) {
    const auto& d = *meta.dng;
    for (int k = 0; k < 2; ++k) {
      if (all_zero(d.color_matrix[k])) continue;
      MatrixCalibration c;
      c.has_forward = !all_zero(d.forward_matrix[k]);
      c.forward_matrix = d.forward_matrix[k];
      if (c.has_forward) {
        // Each row is scaled to sum to the matching D50 component, so that balanced camera white
        // (1, 1, 1) lands exactly on D50. A row summing to almost 0 is left alone to avoid a
        // division blow-up.
        const float target[3] = {0.9642f, 1.0f, 0.8249f};
        for (int r = 0; r < 3; ++r) {
          float s = c.forward_matrix[3 * r] + c.forward_matrix[3 * r + 1] + c.forward_matrix[3 * r + 2];
          if (std::fabs(s) > 1e-6f)
            for (int j = 0; j < 3; ++j) c.forward_matrix[3 * r + j] *= target[r] / s;
        }
      }
      c.temperature = light_source_temperature(d.illuminant[k]);
      c.illuminant = static_cast<uint64_t>(k);
      c.camera_calibration = color::mat_mul(diag(d.analog_balance), d.camera_calibration[k]);
      c.color_matrix = color::mat_mul(c.camera_calibration, d.color_matrix[k]);
      cals.push_back(c);
    }
    // calibration_at divides by the difference of the inverse temperatures, so two calibrations
    // stay only if both temperatures are known and at least 1 K apart. Otherwise the one with a
    // known temperature is kept, and the second if both or neither are known.
    if (cals.size() == 2) {
      const float t0 = cals[0].temperature, t1 = cals[1].temperature;
      const bool both = t0 > 0.0f && t1 > 0.0f;
      if (!(both && std::fabs(t0 - t1) >= 1.0f)) {
        if (t0 <= 0.0f || both)
          cals.erase(cals.begin());
        else
          cals.pop_back();
      }
    }
    // Forward matrices are used only if every calibration has one, since a blend needs both ends.
    bool any_without = false;
    for (const auto& c : cals)
      if (!c.has_forward) any_without = true;
    if (any_without)
      for (auto& c : cals) c.has_forward = false;
    std::stable_sort(cals.begin(), cals.end(), [](const MatrixCalibration& a, const MatrixCalibration& b) {
      // Total order of floats: a NaN temperature never occurs here (the table holds finite values).
      return a.temperature < b.temperature;
    });
  }
  // Without a usable DNG matrix, the camera's own path to XYZ (daylight balance, then sRGB, then
  // XYZ) is inverted to act as a colour matrix. Being the only calibration, it is returned for any
  // white, so its 6504 K never enters an interpolation.
  if (cals.empty()) {
    for (float m : meta.daylight_multipliers)
      if (!pos_finite(m)) return std::nullopt;
    const Mat3 cam_to_xyz = color::mat_mul(color::mat_mul(SRGB_TO_XYZ, meta.camera_to_srgb), diag(meta.daylight_multipliers));
    auto inv = color::mat3_inverse(cam_to_xyz);
    if (!inv) return std::nullopt;
    MatrixCalibration c;
    c.temperature = 6504.0f;
    c.color_matrix = *inv;
    cals.push_back(c);
  }
  // Later steps invert these matrices, so one that is singular or not finite rejects the whole
  // description.
  for (const auto& c : cals)
    if (!all_finite(c.color_matrix) || !color::mat3_inverse(c.color_matrix)) return std::nullopt;
  cc.calibrations = std::move(cals);
  // A DNG from elsewhere keeps its own profile; a camera file, or a DNG this program wrote, gets the table's.
  if (!(meta.dng && !meta.has_private_data)) cc.camspec = camspec::scan(meta.maker, meta.model);
  cc.maker = meta.maker;
  cc.model = meta.model;
  return cc;
}

std::array<float, 3> CameraColor::as_shot_neutral() const {
  const float m = min3(multipliers);
  return {m / multipliers[0], m / multipliers[1], m / multipliers[2]};
}

MatrixCalibration CameraColor::calibration_at(float x, float y) const {
  // The table supplies only a colour matrix here; has_forward stays false and camera_calibration
  // stays the identity.
  if (camspec) {
    const float t = temperature_tint_from_xy(x, y).temperature;
    MatrixCalibration c;
    c.color_matrix = camspec::interpolate(camspec->calibrations, t).color_matrix;
    c.temperature = t;
    return c;
  }
  if (calibrations.size() == 1) return calibrations[0];
  const float t = temperature_tint_from_xy(x, y).temperature;
  const MatrixCalibration& c1 = calibrations.front();
  const MatrixCalibration& c2 = calibrations.back();
  // Weight of the cooler calibration, linear in inverse temperature: between 2856 K and 6504 K, a
  // white of 4000 K gives about 0.49. Clamping it means that whites outside the pair use the
  // nearer end instead of extrapolating.
  float w = (1.0f / t - 1.0f / c2.temperature) / (1.0f / c1.temperature - 1.0f / c2.temperature);
  w = std::fmin(std::fmax(w, 0.0f), 1.0f);
  MatrixCalibration r;
  for (int k = 0; k < 9; ++k) {
    r.color_matrix[k] = c2.color_matrix[k] + (c1.color_matrix[k] - c2.color_matrix[k]) * w;
    r.camera_calibration[k] = c2.camera_calibration[k] + (c1.camera_calibration[k] - c2.camera_calibration[k]) * w;
  }
  if (c1.has_forward && c2.has_forward) {
    for (int k = 0; k < 9; ++k)
      r.forward_matrix[k] = c2.forward_matrix[k] + (c1.forward_matrix[k] - c2.forward_matrix[k]) * w;
    r.has_forward = true;
  }
  r.illuminant = c1.illuminant;
  r.temperature = t;
  return r;
}

// The matrix depends on the white and the white on the matrix, so this is a fixed-point iteration
// starting from D50. An unusable step returns the last good estimate.
Chromaticity white_xy_for_neutral(const CameraColor& cc, const std::array<float, 3>& neutral) {
  float x = 0.3457f, y = 0.3585f;
  for (int pass = 1; pass <= 30; ++pass) {
    const MatrixCalibration cal = cc.calibration_at(x, y);
    auto inv = color::mat3_inverse(cal.color_matrix);
    if (!inv) return {x, y};
    const V3 xyz = color::mul(*inv, neutral);
    const float s = xyz[0] + xyz[1] + xyz[2];
    if (!(s > 1e-9f) || s == std::numeric_limits<float>::infinity()) return {x, y};
    const float nx = xyz[0] / s, ny = xyz[1] / s;
    if (!(nx > 0.0f) || !(ny > 0.0f) || !(nx + ny < 1.0f)) return {x, y};
    if (std::fabs(nx - x) + std::fabs(ny - y) < 1e-7f) return {nx, ny};
    // If the estimates still move on the last pass, the midpoint of the final two is returned,
    // which damps an alternation between two values.
    if (pass == 30) return {(x + nx) * 0.5f, (y + ny) * 0.5f};
    x = nx;
    y = ny;
  }
  return {x, y};
}

WhiteCalibration white_calibration(const CameraColor& cc, const camcolor::RequestedWhite& white) {
  WhiteCalibration w;
  const V3 a = cc.as_shot_neutral();
  if (white.as_shot) {
    w.neutral = a;
    Chromaticity c = white_xy_for_neutral(cc, a);
    w.x = c.x;
    w.y = c.y;
    w.calibration = cc.calibration_at(c.x, c.y);
    return w;
  }
  w.calibration = cc.calibration_at(white.x, white.y);
  const V3 n = color::mul(w.calibration.color_matrix, xyz_of(white.x, white.y));
  const float mx = std::max({n[0], n[1], n[2]});
  // A white the matrix maps to a non-positive channel can't serve as a divisor for gains, so the
  // shot's neutral stands in for it.
  if (mx > 0.0f && n[0] > 0.0f && n[1] > 0.0f && n[2] > 0.0f)
    w.neutral = {n[0] / mx, n[1] / mx, n[2] / mx};
  else
    w.neutral = a;
  w.x = white.x;
  w.y = white.y;
  return w;
}

Mat3 prophoto_from_xyz() { return color::space_data(Space::ProPhoto).from_xyz; }

camcolor::Transform develop_camera_transform(const CameraColor& cc, const camcolor::RequestedWhite& white) {
  const Mat3 P = prophoto_from_xyz();
  const V3 a = cc.as_shot_neutral();
  const WhiteCalibration wc = white_calibration(cc, white);
  camcolor::Transform fallback;
  fallback.lin = P;
  if (cc.camspec) {
    const float t = temperature_tint_from_xy(wc.x, wc.y).temperature;
    const auto lr = camspec::interpolate(cc.camspec->calibrations, t);
    camcolor::Transform tr;
    for (int i = 0; i < 3; ++i) {
      // Multiplying by the shot's neutral cancels its multipliers up to a common factor, and
      // dividing by the requested neutral balances for the new white. For the as-shot white both
      // are equal and the gains are 1.
      tr.gains[i] = a[i] / wc.neutral[i];
      if (!pos_finite(tr.gains[i])) return fallback;
    }
    tr.lin = color::mat_mul(P, lr.lin);
    tr.root = color::mat_mul(P, lr.root);
    if (!all_finite(tr.lin) || !all_finite(tr.root)) return fallback;
    return tr;
  }
  std::optional<Mat3> M;
  if (wc.calibration.has_forward) {
    auto C = color::mat3_inverse(wc.calibration.camera_calibration);
    if (C) {
      // The neutral is taken back through the camera calibration and divided out, so it reaches
      // the forward matrix as (1, 1, 1) and comes out as the D50 white. A component too small to
      // divide by leaves M empty for the colour-matrix route below.
      const V3 r = color::mul(*C, wc.neutral);
      if (r[0] > 1e-6f && r[1] > 1e-6f && r[2] > 1e-6f)
        M = color::mat_mul(color::mat_mul(wc.calibration.forward_matrix, diag({1.0f / r[0], 1.0f / r[1], 1.0f / r[2]})), *C);
    }
  }
  if (!M) {
    const V3 W = xyz_of(wc.x, wc.y);
    const V3 rho = color::mul(BRADFORD, W);
    // Bradford adaptation from the white W to D50: the three constants are the cone responses of
    // D50, divided by those of W.
    const Mat3 A = color::mat_mul(
        color::mat_mul(BRADFORD_INVERSE, diag({0.99631655f / rho[0], 1.020431f / rho[1], 0.8183244f / rho[2]})), BRADFORD);
    auto K = color::mat3_inverse(wc.calibration.color_matrix);
    Mat3 m = color::mat_mul(A, K ? *K : SRGB_TO_XYZ);
    // The middle row gives Y, so dividing by yw makes the neutral come out with a luminance of 1.
    const float yw = m[3] * wc.neutral[0] + m[4] * wc.neutral[1] + m[5] * wc.neutral[2];
    if (yw > 1e-6f)
      for (float& v : m) v /= yw;
    M = m;
  }
  camcolor::Transform tr;
  // The shot's neutral is folded into the matrix here, so gains stay at 1, unlike on the spectral
  // route.
  tr.lin = color::mat_mul(color::mat_mul(P, *M), diag(a));
  if (!all_finite(tr.lin)) return fallback;
  return tr;
}

// Takes the source white to the target white for colours in linear ProPhoto: to XYZ, Bradford
// scaling, and back. Swapping the arguments gives the opposite adaptation.
Mat3 prophoto_white_adaptation(Chromaticity target, Chromaticity source) {
  const V3 r1 = color::mul(BRADFORD, xyz_of(target.x, target.y));
  const V3 r2 = color::mul(BRADFORD, xyz_of(source.x, source.y));
  const Mat3 A = color::mat_mul(color::mat_mul(BRADFORD_INVERSE, diag({r1[0] / r2[0], r1[1] / r2[1], r1[2] / r2[2]})), BRADFORD);
  const auto& sd = color::space_data(Space::ProPhoto);
  return color::mat_mul(color::mat_mul(sd.from_xyz, A), sd.to_xyz);
}
