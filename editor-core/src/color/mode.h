#pragma once
// Colour modes: every layer pixel is stored as three lanes plus alpha in the encoding of the document's mode.
// The two per-colour conversions below are fixed bit for bit; the GPU evaluates the same rules on the block of
// `mode::gpu_block`.
#include <array>
#include <cstdint>

#include "color/space.h"

enum class Mode : uint8_t { Rgb = 0, Gray = 1, Lab = 2, Cmyk = 3 };

namespace mode {

// One colour of the mode's encoding to RGB encoded in the space, every lane clamped to 0..1.
color::Vec3 to_rgb(const color::Vec3& c, Mode m, Space s);
// RGB encoded in the space to the mode's encoding (Rgb and Cmyk: unchanged).
color::Vec3 from_rgb(const color::Vec3& rgb, Mode m, Space s);

// The 20 floats the GPU kernels read: mode, transfer (the power, 0 for the sRGB curve), to_xyz, from_xyz.
std::array<float, 20> gpu_block(Mode m, Space s);

}  // namespace mode
