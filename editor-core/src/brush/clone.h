#pragma once
// The clone stamp: pixels copied from a source at a whole-pixel offset, composited over the layer under the
// dabs; and the white K source a CMYK layer without a K plane clones from.
#include "base/result.h"
#include "brush/brush.h"
#include "raster/raster.h"

namespace brush {

// The offset is whole (the caller rounds it); a source position outside the source reads transparent and leaves
// the pixel alone. The source may be the target itself: the call then reads the target as it was when it began. Returns the stroke's rectangle as paint_stroke does; NotFinite for a NaN or infinite brush
// value, offset or point.
Result<PixelRect, BrushError> clone_stamp_stroke(RasterRgba16& target, const RasterRgba16& source, float ox,
                                                 float oy, const Brush& brush, DabPoint start, DabPoint end,
                                                 const RasterU16* selection);

// Fills the rectangle (clipped to the K source) with white whose alpha is the snapshot's; only the tiles it
// meets are copied on write. SizeMismatch when the snapshot is not the K source's size.
Result<void, BrushError> fill_k_source_tile(RasterRgba16& k_source, const RasterRgba16& snapshot, PixelRect rect);

}  // namespace brush
