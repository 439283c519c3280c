#pragma once
// Apply Image: one source pixel mixed into one target pixel.
#include <array>
#include <cstdint>

enum class ApplyChannel : uint8_t { Rgb = 0, Red = 1, Green = 2, Blue = 3, Alpha = 4 };

struct ApplyImageParams {
  float opacity = 1;
  float scale = 1;
  float offset = 0;
  uint8_t blend = 0;  // blend mode 0..25, 26 Add, 27 Subtract
  ApplyChannel channel = ApplyChannel::Rgb;
  bool invert = false;
  bool preserve = false;
};

namespace adjust {

inline constexpr uint8_t APPLY_ADD = 26;
inline constexpr uint8_t APPLY_SUBTRACT = 27;

// Straight RGBA pixels, values 0..1.
void apply_image_pixel(std::array<float, 4>& out, const ApplyImageParams& params, const std::array<float, 4>& target,
                       const std::array<float, 4>& source);

}  // namespace adjust
