#pragma once
// Tone curves and levels of adjustment layers: the records, their evaluation, the levels eyedropper and the
// conversion of curves and levels when the document changes colour mode.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "space_mode.h"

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
  void append_text(std::string& out) const;
};

struct Curves {
  std::array<Curve, 5> curves{};
  bool operator==(const Curves&) const = default;
  static Curves convert_mode(const Curves& c, Mode from, Mode to);
  void append_text(std::string& out) const;
};

struct Level {
  float black = 0, white = 1, gamma = 1, out_black = 0, out_white = 1;
  bool operator==(const Level&) const = default;
  float map(float x) const;
  Level inverted() const;
  void append_text(std::string& out) const;
};

struct Levels {
  std::array<Level, 5> levels{};
  bool operator==(const Levels&) const = default;
  static Levels convert_mode(const Levels& l, Mode from, Mode to);
  void append_text(std::string& out) const;
};

namespace curves {

using Rgb = std::array<float, 3>;

// Natural cubic spline second derivatives through the first n points.
std::vector<float> spline_second_derivatives(const std::array<CurvePoint, 16>& pts, int n);

// Channel c (1..4) through its level, the master level, the master curve and its own curve.
float levels_tone(const Curves& curves, int c, const Levels& levels, float x);

struct ClipFractions {
  float dark = 0, light = 0;
};
ClipFractions levels_clip_counts(const Levels& levels, const std::vector<Rgb>& samples, Mode mode);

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
uint8_t levels_from_samples(Levels& levels, Pick pick, const std::vector<Rgb>& samples, Mode mode, Space space);

}  // namespace curves

struct Adjustments;
// The record as it must read after its document changes from colour mode `from` to `to`.
Adjustments adjustments_for_mode(const Adjustments& a, Mode from, Mode to);
