#pragma once
// The colour grade of an adjustment layer: the record, the no-op test, the lookup bake and the ready-made moods.
// Its fields are listed in adjust_fields.h.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "color/color.h"
#include "color/mode.h"
#include "adjust/qualifier.h"

struct Wheel {
  float x = 0, y = 0, master = 0;
  bool operator==(const Wheel&) const = default;
};

struct Zone {
  float x = 0, y = 0, exposure = 0, saturation = 0;
  bool operator==(const Zone&) const = default;
};

struct GradePoint {
  float x = 0, y = 0;
  bool operator==(const GradePoint&) const = default;
};

struct GradeCurve {
  uint64_t n = 0;
  std::array<GradePoint, 12> pts{};
  bool operator==(const GradeCurve&) const = default;

  // Offset at x (hue / 360 for the periodic hue curves), clamped to -1..1.
  float eval(float x, bool periodic) const;
};

enum class Harmony : uint8_t { Off, Monochrome, Analogous, Complementary, SplitComplementary, Triad, Tetrad };
const char* harmony_name(Harmony h);

struct LutRef {
  uint64_t id = 0;
  float mix = 1.0f;
  bool srgb = true;
  bool operator==(const LutRef&) const = default;
};

// Field by field, floats by IEEE comparison.
bool operator==(const Qualifier& a, const Qualifier& b);

// The qualifier's weight of an encoded colour of the space: 1 when the qualifier is off, else its OKLCh key.
float qualifier_key(const Qualifier& q, const std::array<float, 3>& colour, Space space);

using WarpMesh = std::array<std::array<std::array<float, 3>, 3>, 12>;

struct Grade {
  Wheel lift, gamma, gain, offset;
  Zone shadows, midtones, highlights;
  float low_range = -1.5f;
  float high_range = 1.5f;
  float contrast = 0;
  float pivot = 0;
  float saturation = 0;
  float density = 0;
  std::array<GradeCurve, 5> curves{};
  WarpMesh warp{};
  Harmony harmony = Harmony::Off;
  float harmony_hue = 55;
  float harmony_strength = 0.5f;
  float skin = 0.6f;
  float mix = 1.0f;
  LutRef lut{};
  Qualifier qualifier{};

  // Field by field with IEEE comparison of floats (NaN unequal, -0 equal to 0).
  bool operator==(const Grade&) const;
  // Hash of every field; equal grades hash alike.
  uint64_t content_hash() const;
  // Every field spelled out ("Grade { lift: Wheel { ... }, ... }"): part of the settings' cache key.
  std::string key_text() const;
};

// True when the grade changes no colour.
bool grade_is_default(const Grade& g);

// A grade baked into N^3 encoded colours of a space, red fastest, then green, then blue.
struct GradeGrid {
  uint32_t n = 0;
  std::vector<std::array<float, 3>> entries;
};

namespace grade {

// OKLCh of a gamma-encoded sRGB colour (L, C, h in degrees).
std::array<float, 3> srgb_to_oklch(const std::array<float, 3>& rgb);
std::array<float, 3> linear_srgb_to_oklch(const std::array<float, 3>& lin);
std::array<float, 3> oklch_to_linear_srgb(float L, float C, float h);

// Bakes the grade over an N^3 grid of the space's encoded colours (N >= 2), in parallel on the calling arena.
GradeGrid bake_grade_lut(const Grade& g, uint32_t n, Space space);

// The twelve ready-made grades in display order, built on first use.
struct Mood {
  const char* key;
  Grade grade;
};
const std::vector<Mood>& mood_presets();

}  // namespace grade
