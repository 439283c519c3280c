#pragma once
// What the highlights and shadows map sequence reads of a development's settings: whether a tone map is needed,
// the settings the map is developed with (its key), and the range of amounts the masks add.
#include "develop/develop.h"

namespace develop {

// Highlights or shadows above 0, or an active mask that uses either; never for a film scan.
bool needs_tone_map(const Develop& d);

// The settings with everything only later passes read set neutral, so that changing those finds the same map.
// Masks keep only the kinds the map's passes read (exposure, temperature, tint, contrast, highlights, shadows,
// dehaze, filter); a mask left with none of them, or not active, is dropped.
Develop map_neutral_settings(const Develop& d);

// The least and most highlights and shadows amounts the active masks add, in the photo's controls' units.
struct MaskToneRanges {
  float highlights_lo = 0.0f, highlights_hi = 0.0f;
  float shadows_lo = 0.0f, shadows_hi = 0.0f;
};
MaskToneRanges mask_tone_ranges(const Develop& d);

}  // namespace develop
