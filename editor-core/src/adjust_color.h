#pragma once
// The few colour-space helpers the adjustment code needs: transfer curves of the four spaces and their
// conversion to and from linear sRGB (the grade's working space).
#include <array>

#include "space_mode.h"

namespace adjust_color {

using Rgb = std::array<float, 3>;
using Mat3 = std::array<float, 9>;

float srgb_decode(float v);  // sign kept
float srgb_encode(float v);
float decode(Space s, float v);  // the space's transfer to linear, sign kept
float encode(Space s, float v);

const Mat3& to_xyz(Space s);
const Mat3& from_xyz(Space s);
Rgb mul(const Mat3& m, const Rgb& v);

Rgb linear_to_working(const Rgb& lin, Space s);  // linear RGB of s to linear sRGB
Rgb working_to_linear(const Rgb& lin, Space s);  // linear sRGB to linear RGB of s
Rgb decode_to_working(const Rgb& enc, Space s);  // clamped to 0..1 first
Rgb decode_to_xyz(const Rgb& enc, Space s);      // no clamp

// One colour between a mode's stored encoding and RGB encoded in the space.
Rgb mode_to_rgb(const Rgb& c, Mode m, Space s);
Rgb mode_from_rgb(const Rgb& c, Mode m, Space s);

}  // namespace adjust_color
