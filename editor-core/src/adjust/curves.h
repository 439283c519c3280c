#pragma once
// Tone curves and levels of adjustment layers: the records, their evaluation, the levels eyedropper and the
// conversion of curves and levels when the document changes colour mode.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "color/mode.h"

struct CurvePoint {
  float x = 0, y = 0;
  bool operator==(const CurvePoint&) const = default;
};

struct Curve {
  uint8_t n = 2;
  std::array<CurvePoint, 16> pts{CurvePoint{0, 0}, CurvePoint{1, 1}};
  bool operator==(const Curve&) const = default;

  static Curve identity() { return Curve{}; }
  // The only way a curve is built from user points: drops non-finite points, clamps, sorts, thins and caps.
  static Curve set_points(const std::vector<std::pair<float, float>>& points);
  Curve inverted() const;
  float eval(float x) const;
  std::vector<float> to_lut() const;  // 1025 samples at i / 1024
};

struct Curves {
  std::array<Curve, 5> curves{};
  bool operator==(const Curves&) const;
  static Curves convert_mode(const Curves& c, Mode from, Mode to);
};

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

  // The same level seen from the other side of light and ink.
  Level inverted() const;
};

struct Levels {
  std::array<Level, 5> levels{};
  bool operator==(const Levels&) const;

  static Levels convert_mode(const Levels& l, Mode from, Mode to);
};

// One level applied to v: clamp((v - black) / max(white - black, 1e-6), 0, 1), the exponent 1 / gamma unless
// gamma is exactly 1, then out_black + (out_white - out_black) * g. The output is not clamped.
float apply_level(const Level& level, float v);

// Channel 0: the master level alone. Channels 1..4: the channel's level, then the master level.
// A channel index above 4 has no level of its own and goes through the master only.
float levels_map(const Levels& levels, size_t channel, float x);

namespace curves {


// Natural cubic spline second derivatives through the first n points.
std::vector<float> spline_second_derivatives(const std::array<CurvePoint, 16>& pts, int n);

// Channel c (1..4) through its level, the master level, the master curve and its own curve.
float levels_tone(const Curves& curves, int c, const Levels& levels, float x);

struct ClipFractions {
  float dark = 0, light = 0;
};
ClipFractions levels_clip_counts(const Levels& levels, const std::vector<Vec3>& samples, Mode mode);

enum class Pick : uint8_t { Black = 0, Gray = 1, White = 2 };
// Result codes of the levels eyedropper.
enum : uint8_t {
  PICK_EMPTY = 0,
  PICK_ALREADY = 1,
  PICK_CROSSED = 2,
  PICK_MIDTONE = 3,
  PICK_NO_COLOR = 4,
  PICK_DONE = 255,
};
uint8_t levels_from_samples(Levels& levels, Pick pick, const std::vector<Vec3>& samples, Mode mode, Space space);

}  // namespace curves

struct Adjustments;
// The record as it must read after its document changes from colour mode `from` to `to`.
Adjustments adjustments_for_mode(const Adjustments& a, Mode from, Mode to);
