#pragma once
// Layer masks on reading: float mask planes with a background and content bounds, density and feather,
// vector-mask paths turned into rings and rasterised, and the final 16-bit mask.
#include <cstdint>
#include <utility>
#include <vector>

#include "raster/raster.h"

namespace psd {

// A float plane of the canvas: every pixel outside the content bounds holds the background.
struct MaskPlane {
  uint64_t W = 0, H = 0;
  float background = 0.0f;
  PixelRect bounds;
  std::vector<float> data;  // bounds width x height, row-major
  float at(uint64_t x, uint64_t y) const {
    if (x < bounds.x0 || x >= bounds.x1 || y < bounds.y0 || y >= bounds.y1) return background;
    return data[(y - bounds.y0) * (bounds.x1 - bounds.x0) + (x - bounds.x0)];
  }
};

void apply_density(MaskPlane& m, uint8_t density);
void apply_feather(MaskPlane& m, float radius);
MaskPlane multiply(const MaskPlane& a, const MaskPlane& b);
RasterU16 mask_raster(const MaskPlane& m);

using Ring = std::vector<std::pair<float, float>>;
// The closed rings of a vector mask's path records (the block after its first 8 bytes); damaged or oversized
// paths give none, with a log line.
std::vector<Ring> read_vector_mask(const uint8_t* data, size_t len, uint64_t W, uint64_t H);
// The anti-aliased even-odd coverage of the rings (inverted when asked) as a plane of the canvas.
MaskPlane vector_rings_coverage(const std::vector<Ring>& rings, bool invert, uint64_t W, uint64_t H);
// Coverage 0..1 of every pixel of a w x h grid by the rings, even-odd, 4 sub-rows per pixel, exact along rows.
std::vector<float> fill_rings(const std::vector<Ring>& rings, uint64_t w, uint64_t h);

}  // namespace psd
