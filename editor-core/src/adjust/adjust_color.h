#pragma once
// The colour-space helpers the adjustment code uses, as thin names over the colour module.
#include <array>

#include "color/color.h"
#include "color/mode.h"

namespace adjust_color {

using Mat3 = color::Mat3;

inline float srgb_decode(float v) { return color::srgb_decode(v); }
inline float srgb_encode(float v) { return color::srgb_encode(v); }
// The space's transfer to linear and back, sign kept.
inline float decode(Space s, float v) { return color::curve_decode(color::space_data(s).curve, v); }
inline float encode(Space s, float v) { return color::curve_encode(color::space_data(s).curve, v); }

inline const Mat3& to_xyz(Space s) { return color::space_data(s).to_xyz; }
inline const Mat3& from_xyz(Space s) { return color::space_data(s).from_xyz; }
inline Vec3 mul(const Mat3& m, const Vec3& v) { return color::mul(m, v); }

// Linear RGB of s to linear sRGB (the grade's working space) and back.
inline Vec3 linear_to_working(const Vec3& lin, Space s) { return color::linear_to_working(lin, s); }
inline Vec3 working_to_linear(const Vec3& lin, Space s) {
  if (s == Space::Srgb) return lin;
  return mul(from_xyz(s), mul(to_xyz(Space::Srgb), lin));
}
inline Vec3 decode_to_working(const Vec3& enc, Space s) { return color::decode_to_working(enc, s); }
inline Vec3 decode_to_xyz(const Vec3& enc, Space s) { return color::decode_to_xyz(enc, s); }

inline Vec3 mode_to_rgb(const Vec3& c, Mode m, Space s) { return mode::to_rgb(c, m, s); }
inline Vec3 mode_from_rgb(const Vec3& c, Mode m, Space s) { return mode::from_rgb(c, m, s); }

}  // namespace adjust_color
