#pragma once
// Keeps a liquify result to the selection and to the enabled colour channels, taking the rest from the layer as
// it was before.
#include <array>

#include "base/result.h"
#include "liquify/liquify.h"

namespace liquify {

// Over rect (clipped to both rasters): channels R, G, B not enabled come from before, and with a coverage plane
// each pixel blends from before towards the result by coverage / 65535. Nothing happens without coverage when all
// three channels are enabled. SizeMismatch for a coverage plane not of the result's size.
Result<void, LiquifyError> liquify_limit(const RasterRgba16& before, RasterRgba16& result, PixelRect rect,
                                         const RasterU16* coverage, std::array<bool, 3> channels);

}  // namespace liquify
