#pragma once
// The colour-grading qualifier: limits a grade to a colour range measured in OKLCh.
#include <array>

// Fields in declared order with the defaults of a new grade.
struct Qualifier {
  bool on = false;
  float hue = 40.0f;        // centre hue, degrees
  float hue_width = 180.0f; // half width, degrees; 180 or more means every hue
  std::array<float, 2> chroma = {0.0f, 1.0f};  // OKLCh chroma / 0.3
  std::array<float, 2> lum = {0.0f, 1.0f};     // Oklab lightness
  float soft = 0.35f;
  bool invert = false;

  // Selection weight 0..1 of an OKLCh colour (L, C, hue in degrees). Ignores `on`.
  float key_lch(float l, float c, float h) const;
};
