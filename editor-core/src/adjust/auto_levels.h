#pragma once
// Auto levels: the black and white points of one level moved to the darkest and lightest tones of the measured
// photo, letting at most about 0.1 % of the samples clip at either end; midtones and output stay.
#include <vector>

#include "adjust/curves.h"

namespace curves {

struct AutoLevels {
  Levels levels;
  bool changed = false;  // false: nothing to spread (no samples, a flat photo, already spread, CMYK)
  ClipFractions clip;    // what the new levels clip, when changed
};

// From the samples of the input below the adjustment layer (document encoding, present samples only): the
// master level for RGB and Gray, the L level for Lab; CMYK is left alone.
AutoLevels auto_levels(const Levels& current, const std::vector<Vec3>& samples, Mode mode);

}  // namespace curves
