/*
 * Converts single colours between a mode's three lanes and RGB encoded in a space. Gray and Lab
 * meet RGB in linear light: to_rgb finishes with the space's curve, while from_rgb begins with
 * decode_to_xyz. gpu_block packs the same curve and matrices for the GPU, so a changed formula
 * here has to change in the kernels too.
 */
#include "color/mode.h"

#include <cmath>

#include "base/numeric.h"
#include "color/color_constants.h"

namespace mode {
namespace cc = color_constants;
using color::Vec3;

namespace {

// fmax and fmin without the library call: a NaN argument loses to a number, as there.
inline float max_n(float a, float b) { return (a >= b || b != b) ? a : b; }
inline float min_n(float a, float b) { return (a <= b || b != b) ? a : b; }

inline float lab_f(float t) { return t > cc::LAB_E ? std::cbrt(t) : (t * cc::LAB_K + 16.0f) / 116.0f; }

inline float lab_f_inv(float t) {
  float t3 = t * t * t;
  return t3 > cc::LAB_E ? t3 : (116.0f * t - 16.0f) / cc::LAB_K;
}

}  // namespace

Vec3 to_rgb(const Vec3& c, Mode m, Space s) {
  switch (m) {
    case Mode::Gray: {
      const color::SpaceData& d = color::space_data(s);
      // A NaN lane turns into 0 here, since both tests in max_n fail and it returns its second
      // argument.
      float g = min_n(max_n(c[0], 0.0f), 1.0f);
      float y = std::pow(g, cc::GRAY_GAMMA);
      float v = clamp01(color::curve_encode(d.curve, y));
      return {v, v, v};
    }
    case Mode::Lab: {
      const color::SpaceData& d = color::space_data(s);
      // The lanes hold L / 100 and (a + 128) / 255, b like a. Lanes of 0.5, 128/255 and 128/255
      // give L 50 with a and b 0, so fx, fy and fz all equal 66/116.
      float fy = (c[0] * 100.0f + 16.0f) / 116.0f;
      float fx = (c[1] * 255.0f - 128.0f) / 500.0f + fy;
      float fz = fy - (c[2] * 255.0f - 128.0f) / 200.0f;
      Vec3 xyz = {lab_f_inv(fx) * cc::D50[0], lab_f_inv(fy), lab_f_inv(fz) * cc::D50[2]};
      Vec3 lin = color::mul(d.from_xyz, xyz);
      return {clamp01(color::curve_encode(d.curve, lin[0])), clamp01(color::curve_encode(d.curve, lin[1])),
              clamp01(color::curve_encode(d.curve, lin[2]))};
    }
    default:  // Rgb, and Cmyk light values read as RGB: clamped only
      return {clamp01(c[0]), clamp01(c[1]), clamp01(c[2])};
  }
}

Vec3 from_rgb(const Vec3& rgb, Mode m, Space s) {
  switch (m) {
    case Mode::Gray: {
      Vec3 xyz = color::decode_to_xyz(rgb, s);
      float g = std::pow(clamp01(xyz[1]), 1.0f / cc::GRAY_GAMMA);
      return {g, g, g};
    }
    case Mode::Lab: {
      Vec3 xyz = color::decode_to_xyz(rgb, s);
      float fx = lab_f(xyz[0] / cc::D50[0]);
      float fy = lab_f(xyz[1]);
      float fz = lab_f(xyz[2] / cc::D50[2]);
      return {clamp01((116.0f * fy - 16.0f) / 100.0f), clamp01((500.0f * (fx - fy) + 128.0f) / 255.0f),
              clamp01((200.0f * (fy - fz) + 128.0f) / 255.0f)};
    }
    // Unlike to_rgb this does not clamp, so f32 values above 1 survive and map_colour_lanes can
    // keep the tile.
    default:
      return rgb;
  }
}

std::array<float, 20> gpu_block(Mode m, Space s) {
  const color::SpaceData& d = color::space_data(s);
  std::array<float, 20> b{};
  b[0] = static_cast<float>(static_cast<uint8_t>(m));
  b[1] = d.curve.tag == 1 ? d.curve.gamma : 0.0f;
  for (int i = 0; i < 9; ++i) {
    b[2 + i] = d.to_xyz[i];
    b[11 + i] = d.from_xyz[i];
  }
  return b;
}

}  // namespace mode
