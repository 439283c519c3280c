/*
 * Computes blend mode results and composites one straight-alpha colour over another. Separable
 * modes go through a per-channel formula, while the modes that compare or rebuild whole colours
 * use the luminance and saturation helpers. The compositing step picks between the two by mode
 * number, then weights source, blended colour and backdrop by their alphas. Everything works on
 * its arguments alone, with no shared state.
 */
#include "filters/blend.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace blend {

namespace {

// min/max that return the other operand when one is not a number.
inline float nan_min(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}
inline float nan_max(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

float color_burn(float b, float s) {
  // The base is tested first, so white stays white even under s = 0; the next test keeps zero out
  // of the division. For b 0.8 and s 0.5 the result is 1 - 0.2 / 0.5 = 0.6.
  if (b >= 1.0f) return 1.0f;
  if (s <= 0.0f) return 0.0f;
  return 1.0f - std::min(1.0f, (1.0f - b) / s);
}
float color_dodge(float b, float s) {
  if (b <= 0.0f) return 0.0f;
  if (s >= 1.0f) return 1.0f;
  return std::min(1.0f, b / (1.0f - s));
}

}  // namespace

float channel(uint8_t mode, float b, float s) {
  switch (mode) {
    case 1: return nan_min(b, s);
    case 2: return b * s;
    case 3: return color_burn(b, s);
    case 4: return std::max(0.0f, b + s - 1.0f);
    case 6: return nan_max(b, s);
    case 7: return b + s - b * s;
    case 8: return color_dodge(b, s);
    case 9: return std::min(1.0f, b + s);
    case 11:
      // The base picks the half here, where mode 13 lets s pick it with the same two formulas.
      if (b <= 0.5f) return 2.0f * b * s;
      return s + (2.0f * b - 1.0f) - (2.0f * b - 1.0f) * s;
    case 12:
      // Both halves give b at s = 0.5, so there is no jump between them.
      if (s <= 0.5f) return (1.0f - 2.0f * s) * b * b + 2.0f * b * s;
      return (2.0f * s - 1.0f) * std::sqrt(b) + 2.0f * b * (1.0f - s);
    case 13:
      if (s <= 0.5f) return 2.0f * b * s;
      return b + (2.0f * s - 1.0f) - (2.0f * s - 1.0f) * b;
    case 14:
      if (s <= 0.5f) return color_burn(b, 2.0f * s);
      // The upper half of s is stretched to 0..1: s 0.75 dodges with 0.5.
      return color_dodge(b, 2.0f * s - 1.0f);
    case 15: return clamp01(b + 2.0f * s - 1.0f);
    case 16:
      if (s <= 0.5f) return nan_min(b, 2.0f * s);
      return nan_max(b, 2.0f * s - 1.0f);
    case 17: return b + s >= 1.0f ? 1.0f : 0.0f;
    case 18: return std::fabs(b - s);
    case 19: return b + s - 2.0f * b * s;
    case 20: return std::max(0.0f, b - s);
    case 21:
      // Settles division by zero: a black base stays 0, anything brighter becomes 1.
      if (s <= 0.0f) return b <= 0.0f ? 0.0f : 1.0f;
      return std::min(1.0f, b / s);
    default: return s;
  }
}

float lum(const Vec3& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

float sat(const Vec3& c) {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

Vec3 set_sat(const Vec3& c, float s) {
  float mx = std::max({c[0], c[1], c[2]});
  float mn = std::min({c[0], c[1], c[2]});
  // A grey has no spread to stretch, and mx - mn would divide by zero.
  if (mx <= mn) return {0.0f, 0.0f, 0.0f};
  Vec3 out;
  // For c (0.2, 0.5, 0.8) and s 0.3 this gives (0, 0.15, 0.3).
  for (int k = 0; k < 3; ++k) {
    if (c[k] == mx)
      out[k] = s;
    else if (c[k] == mn)
      out[k] = 0.0f;
    else
      out[k] = (c[k] - mn) * s / (mx - mn);
  }
  return out;
}

Vec3 set_lum(const Vec3& c, float l) {
  // The luminance weights add up to 1, so adding d to each channel moves the luminance by d.
  float d = l - lum(c);
  Vec3 y = {c[0] + d, c[1] + d, c[2] + d};
  float L = lum(y);
  float n = std::min({y[0], y[1], y[2]});
  float m = std::max({y[0], y[1], y[2]});
  // Scaling around L brings the lowest channel to 0 and leaves the luminance alone. The 1e-6 test
  // avoids dividing by almost nothing.
  if (n < 0.0f && L - n > 1e-6f)
    for (float& v : y) v = L + (v - L) * L / (L - n);
  if (m > 1.0f && m - L > 1e-6f)
    for (float& v : y) v = L + (v - L) * (1.0f - L) / (m - L);
  for (float& v : y) v = clamp01(v);
  return y;
}

Color4 composite(const Color4& backdrop, const Color4& source, uint8_t mode, float amount) {
  float as = source[3] * amount;
  // Written as a negated test so that a NaN alpha also returns the backdrop.
  if (!(as > 0.0f)) return backdrop;
  Vec3 src = {source[0], source[1], source[2]};
  float ab = backdrop[3];
  if (ab <= 0.0f) return {src[0], src[1], src[2], as};
  if (as >= 1.0f && mode == 0) return {src[0], src[1], src[2], 1.0f};
  Vec3 bd = {backdrop[0], backdrop[1], backdrop[2]};
  Vec3 mixed;
  switch (mode) {
    case 0: mixed = src; break;
    // On equal luminance the backdrop stays, here and in mode 10.
    case 5: mixed = lum(src) < lum(bd) ? src : bd; break;
    case 10: mixed = lum(src) > lum(bd) ? src : bd; break;
    case 22: mixed = set_lum(set_sat(src, sat(bd)), lum(bd)); break;
    case 23: mixed = set_lum(set_sat(bd, sat(src)), lum(bd)); break;
    case 24: mixed = set_lum(src, lum(bd)); break;
    case 25: mixed = set_lum(bd, lum(src)); break;
    default:
      for (int k = 0; k < 3; ++k) mixed[k] = channel(mode, bd[k], src[k]);
      break;
  }
  // Both alphas are above zero by now, so ao can divide.
  float ao = as + ab * (1.0f - as);
  Color4 out;
  for (int k = 0; k < 3; ++k)
    out[k] = clamp01((as * ((1.0f - ab) * src[k] + ab * mixed[k]) + ab * bd[k] * (1.0f - as)) / ao);
  out[3] = ao;
  return out;
}

}  // namespace blend
