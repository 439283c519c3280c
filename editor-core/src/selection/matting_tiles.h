#pragma once
// Region buffers of the matting code into tiled rasters: the refine result's alpha into a coverage plane, its
// colours into layer pixels, and the coverage plane with the alpha inserted as an f32 preview plane.
// A region buffer covers (x0, y0, x1, y1) of the document; pixel (x, y) is at (x - x0) + (y - y0) * stride.
#include <cstdint>
#include <span>

#include "raster/raster.h"

struct RgbF32 {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

// Where a region buffer lies: its origin and row stride in document pixels.
struct RegionOrigin {
  uint64_t x0 = 0, y0 = 0, stride = 0;
};

// The rectangle clipped to a w x h raster.
PixelRect clip_to(PixelRect r, uint64_t w, uint64_t h);

// Writes alpha into the samples of `rect` (clipped to the plane here too), rounding to 16 bits; NaN becomes 0.
// Only tiles the rectangle meets are opened (copy-on-write); the rest stay shared. Writes nothing and returns
// false when the buffer does not cover the clipped rectangle.
bool alpha_rows_to_plane_par(RasterU16& dest, PixelRect rect, std::span<const float> alpha, RegionOrigin at);

// Writes the colours into r, g, b of `rect`'s pixels, leaving alpha alone: unchanged into f32 pixels, rounded
// to 16 bits like the alpha into Rgba16 pixels. Same clipping and refusal as above.
bool rgb_rows_to_tiles_par(RasterRgbaF32& dest, PixelRect rect, std::span<const RgbF32> colours, RegionOrigin at);
bool rgb_rows_to_tiles_par(RasterRgba16& dest, PixelRect rect, std::span<const RgbF32> colours, RegionOrigin at);

// Rebuilds every tile of dest (an f32 plane the size of `source`): inside `rect` the alpha unclamped, elsewhere
// source / 65535; samples past the plane's edge keep `fill`. A stopped job leaves the tiles not yet rebuilt.
// Returns false and changes nothing when the sizes differ or the buffer does not cover the rectangle.
bool plane_u16_to_f32_tiles_par(RasterF32& dest, float fill, PixelRect rect, std::span<const float> alpha,
                                uint64_t stride, const RasterU16& source);
