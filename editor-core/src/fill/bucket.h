#pragma once
// The paint bucket's area: pixels within a tolerance of the clicked one (on an 8-bit scale), connected to it
// through edge neighbours or anywhere, with an optional soft edge, as a float coverage plane with its bounds.
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/raster.h"

namespace fill {

struct BucketOptions {
  bool contiguous = true;
  bool anti_alias = true;
  float tolerance = 32.0f;  // 0..255; rounded and clamped
};

struct BucketResult {
  RasterF32 coverage;  // fill map / 255; tiles outside the bounds share the zero tile
  PixelRect bounds;
};

// Sets the region of `filled` (0 on entry) connected to (x, y) through pixels of difference <= t to 255.
void flood_fill(const std::vector<uint8_t>& diff, std::vector<uint8_t>& filled, uint64_t w, uint64_t h, uint64_t x,
                uint64_t y, uint8_t t);

// Colour sources of 16-bit samples or composited floats; an optional K source of the same size (CMYK). Nothing
// when (x, y) lies outside the source.
std::optional<BucketResult> bucket_fill_rgba(const RasterRgba16& source, const RasterRgba16* k, uint64_t x,
                                             uint64_t y, const BucketOptions& options);
std::optional<BucketResult> bucket_fill_rgba(const RasterRgbaF32& source, const RasterRgbaF32* k, uint64_t x,
                                             uint64_t y, const BucketOptions& options);
std::optional<BucketResult> bucket_fill_mask(const RasterU16& plane, uint64_t x, uint64_t y,
                                             const BucketOptions& options);

}  // namespace fill
