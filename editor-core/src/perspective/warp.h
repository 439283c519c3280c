#pragma once
// Whole rasters resampled through a homography into rasters of the same size. The matrix maps output pixel
// centres to source positions (the inverse of the correction). Where the mapping shrinks the picture a pixel
// averages up to 4 x 4 samples, elsewhere it takes one bilinear sample. Tiles skipped because the current job
// was stopped keep the initial value, so the caller looks at the job itself.
#include <cstdint>

#include "perspective/settings.h"
#include "raster/raster.h"

namespace perspective {

// Outside the source, and where the mapping is not valid: transparent.
RasterRgba16 warp_rgba_homography(const RasterRgba16& source, const Homography& m);
// Invalid mappings give `fill`; neighbours outside the source read as `outside` (0..1). Masks pass 65535 and 1,
// alpha channels 0 and 0.
RasterU16 warp_plane_homography(const RasterU16& source, const Homography& m, uint16_t fill, float outside);

}  // namespace perspective

using perspective::warp_plane_homography;
using perspective::warp_rgba_homography;
