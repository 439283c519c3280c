#pragma once
// Blend formulas of the 26 layer blend modes on straight (not premultiplied) values 0..1, in f32.
// Modes by number: 0 Normal, 1 Darken, 2 Multiply, 3 Color Burn, 4 Linear Burn, 5 Darker Color, 6 Lighten,
// 7 Screen, 8 Color Dodge, 9 Linear Dodge (Add), 10 Lighter Color, 11 Overlay, 12 Soft Light, 13 Hard Light,
// 14 Vivid Light, 15 Linear Light, 16 Pin Light, 17 Hard Mix, 18 Difference, 19 Exclusion, 20 Subtract,
// 21 Divide, 22 Hue, 23 Saturation, 24 Color, 25 Luminosity.
#include <array>
#include <cstdint>

#include "color/space.h"

namespace blend {

inline constexpr uint8_t MODE_COUNT = 26;

using Color4 = std::array<float, 4>;

// One colour channel of blend value s over base b. Normal and the modes that need the whole colour
// (5, 10, 22..25), and any unknown number, give s.
float channel(uint8_t mode, float b, float s);

// Luminance used by the whole-colour modes: 0.3 R + 0.59 G + 0.11 B.
float lum(const Vec3& c);
// Max minus min of the three channels.
float sat(const Vec3& c);
// The colour with the given saturation (a grey gives black).
Vec3 set_sat(const Vec3& c, float s);
// The colour moved to luminance l, pulled back into 0..1 around its luminance, then clamped.
Vec3 set_lum(const Vec3& c, float l);

// Source (colour, alpha) over a backdrop with a blend mode and an amount (opacity times coverage),
// straight alpha, values 0..1. Returns (r, g, b, a).
Color4 composite(const Color4& backdrop, const Color4& source, uint8_t mode, float amount);

}  // namespace blend
