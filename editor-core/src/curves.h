#pragma once
// Tone curves and levels of adjustment layers.
#include <array>
#include <cstddef>

// ---------------------------------------------------------------------------------------------------------
// Levels mapping
//
// A level sends a channel value through an input black and white point, a midtone exponent and an output
// range. Levels hold the master level (index 0) and one per channel of the colour mode (1..4).
// ---------------------------------------------------------------------------------------------------------

struct Level {
  float black = 0.0f;      // input black: this value and below map to out_black
  float white = 1.0f;      // input white: this value and above map to out_white
  float gamma = 1.0f;      // midtone exponent; above 1 brightens
  float out_black = 0.0f;  // what input black becomes
  float out_white = 1.0f;  // what input white becomes
  friend bool operator==(const Level&, const Level&) = default;
};

struct Levels {
  std::array<Level, 5> levels{};
  friend bool operator==(const Levels&, const Levels&) = default;
};

// One level applied to v: clamp((v - black) / max(white - black, 1e-6), 0, 1), the exponent 1 / gamma unless
// gamma is exactly 1, then out_black + (out_white - out_black) * g. The output is not clamped.
float apply_level(const Level& level, float v);

// Channel 0: the master level alone. Channels 1..4: the channel's level, then the master level.
// A channel index above 4 has no level of its own and goes through the master only.
float levels_map(const Levels& levels, size_t channel, float x);
