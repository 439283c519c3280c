#pragma once
// The mixer brush's dab: the brush picks up colour from the source under it, lays down the mixture of what it
// carried and its reservoir, then smooths what it carries. The stroke state lives in selection/brush_stroke.h.
#include "base/result.h"
#include "brush/brush.h"
#include "raster/raster.h"
#include "selection/brush_stroke.h"

namespace brush {

// One dab at the centre: pickup, deposit into the layer, smoothing, reservoir decay. The source is read only and
// has the layer's size (pass the layer itself when there is no other). NotFinite for a NaN or infinite brush
// value or centre; SizeMismatch for a source of another size; BadStroke when the stroke's cells do not match
// its side.
Result<void, BrushError> mixer_dab(BrushStroke& stroke, RasterRgba16& layer, const RasterRgba16& source,
                                   const Brush& brush, DabPoint centre, const RasterU16* selection);

}  // namespace brush
