#pragma once
// What the perspective dialog edits and a corrected document keeps: the camera angles of the automatic solve,
// the manual sliders, zoom, offset and fill, with the guide lines and the mode that found the angles.
#include <array>
#include <cstdint>
#include <vector>

// Nine values row by row; a point maps to ((m00 x + m01 y + m02) / w', (m10 x + m11 y + m12) / w') with
// w' = m20 x + m21 y + m22, and has no image when w' <= 1e-9.
using Homography = std::array<double, 9>;
inline constexpr Homography IDENTITY_HOMOGRAPHY{1, 0, 0, 0, 1, 0, 0, 0, 1};

struct PerspectiveParams {
  std::array<double, 3> upright{};  // tilt, turn, roll in radians, from the automatic or guided solve
  float vertical = 0.0f;            // -100..100, 100 a tilt of 30 degrees
  float horizontal = 0.0f;          // -100..100, 100 a turn of 30 degrees
  float rotate = 0.0f;              // degrees, -45..45, positive clockwise
  float aspect = 0.0f;              // -100..100, positive widens
  float scale = 100.0f;             // percent, 50..150
  float offset_x = 0.0f;            // percent of half the width, -100..100
  float offset_y = 0.0f;            // percent of half the height, -100..100
  bool fill = true;                 // enlarge until no empty corner remains
  // The part of the canvas the photo covers (x0, y0, x1, y1 as fractions of the width and height): the
  // fill enlarges until the frame shows only it, so margins added around the photo never show in the corners.
  std::array<double, 4> content{0.0, 0.0, 1.0, 1.0};
  bool operator==(const PerspectiveParams&) const = default;
};

// Guide segments are x0, y0, x1, y1 in normalised coordinates of the source image.
enum class PerspectiveMode : uint8_t { Off = 0, Auto = 1, Level = 2, Vertical = 3, Full = 4, Guided = 5 };

struct PerspectiveSettings {
  std::vector<std::array<double, 4>> guides;
  PerspectiveParams params;
  PerspectiveMode mode = PerspectiveMode::Off;
  bool operator==(const PerspectiveSettings&) const = default;
};

// No correction at all: every angle, slider and offset exactly 0 and scale exactly 100 (guides, mode, fill and
// the photo's area take no part).
bool is_identity(const PerspectiveParams& params);
