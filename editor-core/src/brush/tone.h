#pragma once
// Dodge and burn: lighten or darken a layer's pixels under the dabs, weighted towards the shadows, midtones or
// highlights, optionally keeping hue and saturation.
#include <cstdint>

#include "base/result.h"
#include "brush/brush.h"
#include "raster/raster.h"

namespace brush {

enum class ToneRange : uint8_t { Shadows = 0, Midtones = 1, Highlights = 2 };

// A stored range above 2 acts as highlights.
inline ToneRange tone_range_from(uint64_t stored) {
  return stored >= 2 ? ToneRange::Highlights : static_cast<ToneRange>(stored);
}

// The exposure is the dabs' flow. In Lab mode only the first channel changes. Returns the stroke's rectangle as
// paint_stroke does; NotFinite for a NaN or infinite size, hardness, exposure or point.
Result<PixelRect, BrushError> dodge_burn_stroke(RasterRgba16& target, float size, float hardness, bool lab,
                                                bool dodge, ToneRange range, float exposure, bool protect,
                                                DabPoint start, DabPoint end, const RasterU16* selection);

}  // namespace brush
