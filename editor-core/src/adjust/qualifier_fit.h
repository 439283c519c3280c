#pragma once
// The grading qualifier fitted to colours picked on the photo, and widened by more of them.
#include <vector>

#include "adjust/qualifier.h"

// A picked colour: Oklab lightness, chroma sqrt(a^2 + b^2) and hue atan2(b, a) in degrees.
struct LchSample {
  float l = 0, c = 0, h = 0;
};

// A qualifier, switched on, fitted to the samples: a chroma-weighted circular mean of their hues with a
// half-width that reaches each coloured sample, and chroma and lightness ranges around them, with margins.
Qualifier qualifier_from_samples(const std::vector<LchSample>& samples);

// Widens the qualifier so that it also takes in the samples (the shortest hue arc over its range and the new
// hues), keeping its softness and invert; a qualifier that is off becomes one fitted to the samples.
void qualifier_add_samples(Qualifier& q, const std::vector<LchSample>& samples);
