#pragma once
// Constants of the development kernels, handed to every kernel in the generated constant block.
#include <array>

namespace gpu::dev_constants {

inline constexpr float NEAR_CLIP_FROM = 0.4f;
inline constexpr float NEAR_CLIP_TO = 1.1f;
inline constexpr float SENSOR_NEAR = 0.9f;
inline constexpr float WHITE_FROM = 0.75f;
inline constexpr float WHITE_REACH = 0.45f;
inline constexpr float WHITE_PULL_FROM = 0.25f;
inline constexpr float BLACK_REACH = 0.5f;
inline constexpr float WHITE_STRETCH = 1.3f;
inline constexpr float WHITE_PULL = 0.6f;
inline constexpr float WHITE_CURVE = 1.7f;
inline constexpr float BLACK_POINT = 0.17f;
inline constexpr float BLACK_LIFT = 0.1f;
inline constexpr float BLACK_CURVE = 1.4f;

// Hue centres of the eight colour bands, in degrees.
inline constexpr std::array<float, 8> BAND_HUES = {29.0f, 57.0f, 105.0f, 142.0f, 195.0f, 262.0f, 295.0f, 330.0f};

inline constexpr float HAZE_ADD_MOST = 0.7f;
inline constexpr float HAZE_ADD_NEAR = 0.35f;
inline constexpr float HAZE_KEEPS = 0.25f;
inline constexpr float HAZE_KEEPS_CLEAR = 0.85f;
inline constexpr float HAZE_CLEAR_UP_TO = 0.15f;
inline constexpr float HAZE_MORE_COLOR = 0.3f;

inline constexpr float BW_LEAST = 0.015625f;
inline constexpr float BW_MOST = 16.0f;
inline constexpr int TONING_STEPS = 65;

}  // namespace gpu::dev_constants
