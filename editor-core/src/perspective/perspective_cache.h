#pragma once
// What a corrected document keeps so that the next correction warps each untouched layer once from its pixels
// as they were before any correction. Every raster here shares its tiles with the layers.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "perspective/settings.h"
#include "raster/raster.h"

struct PerspectiveCacheEntry {
  uint64_t layer_id = 0;
  // Pixels and K plane before any correction of this cache; none for raw layers and non-pixel layers.
  std::optional<std::pair<RasterRgba16, std::optional<RasterRgba16>>> uncorrected_pixels;
  std::optional<RasterU16> uncorrected_mask;
  std::optional<RasterRgba16> corrected_pixels, corrected_k;
  std::optional<RasterU16> corrected_mask;
  uint64_t content_key = 0;  // the layer's content key right after the correction
};

struct PerspectiveCache {
  PerspectiveSettings settings;
  std::vector<PerspectiveCacheEntry> entries;  // one per layer, in layer order
  uint64_t width = 0, height = 0;              // the document size it was made for
};
