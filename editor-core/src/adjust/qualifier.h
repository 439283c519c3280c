#pragma once
// The colour-grading qualifier: limits a grade to a colour range measured in OKLCh.
#include <array>
#include <vector>

// A colour picked for the qualifier: Oklab lightness, chroma sqrt(a^2 + b^2) and hue atan2(b, a) in degrees.
struct LchSample {
  float l = 0, c = 0, h = 0;
};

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

  // A qualifier, switched on, fitted to the samples: a chroma-weighted circular mean of their hues with a
  // half-width that reaches each coloured sample, and chroma and lightness ranges around them, with margins.
  static Qualifier from_samples(const std::vector<LchSample>& samples);
  // Widened so that it also takes in the samples (the shortest hue arc over its range and the new hues); a
  // qualifier that is off is replaced by one fitted to the samples.
  static Qualifier extend(const Qualifier& q, const std::vector<LchSample>& samples);
};
