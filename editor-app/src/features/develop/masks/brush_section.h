#pragma once
// The mask brush's controls: size (against the photo's longer side, on a logarithmic track), feather, flow,
// density and the auto mask.
#include "features/develop/masks/raw_mask_state.h"

namespace maskui {

// The size slider's range in pixels for a photo whose longer side is `longer` pixels.
struct SizeRange {
  float min = 1, max = 2;
};
SizeRange brush_size_range(float longer);

// Draws the five controls and writes the brush settings; `longer` is the photo's longer side (at least 1).
void mask_brush_section(uint8_t lang, feature::MaskBrush& brush, float longer);

}  // namespace maskui
