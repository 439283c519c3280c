#pragma once
// The feather band: soft coverage near the edge of a feathered shape, computed per tile at full resolution for
// narrow widths and on a reduced grid for wide ones, then merged into a coverage plane tile by tile.
#include <cstdint>
#include <span>
#include <vector>

#include "base/huge_pages.h"
#include "raster/raster.h"
#include "selection/rasterize.h"
#include "selection/shape.h"

// Per tile of the plane: no band, or a block of 65536 floats (0 beyond the plane). The blocks share one slab on
// huge pages: a fresh allocation per tile cost more in page faults than the band's own work.
struct BandTiles {
  std::vector<float, huge_pages::LastingAllocator<float>> samples;
  std::vector<int64_t> slot;  // block index per tile position, -1 for none
  uint64_t tiles_x = 1;
  const float* tile(size_t i) const {
    return i < slot.size() && slot[i] >= 0 ? samples.data() + static_cast<size_t>(slot[i]) * TILE_SAMPLES : nullptr;
  }
};

// The reduction of the wide path: floor(w / 16) limited to 1..32; 1 means full resolution.
uint64_t feather_reduction(float w);

// The band of a gw x gh grid of coverage 0..1, w in grid cells, not yet combined with the input.
std::vector<float> feather_filter(std::span<const float> values, uint64_t gw, uint64_t gh, float w, FeatherSide side);

// In place: each value combined with its band (Outward max, Centered the band, Inward min). Nothing for an
// empty grid, w under 0.5 or NaN, or fewer values than gw x gh.
void feather_plane(std::span<float> values, uint64_t gw, uint64_t gh, float w, FeatherSide side);

// Band tiles for the inner plane within rect, w in plane pixels, for the side already mirrored.
BandTiles feather_band(const RasterU16& inner, PixelRect rect, float w, FeatherSide side);

// One tile result per tile of the target: the band (inverted as the flags say) merged inside the region.
std::vector<TileResult> paint_feather_tiles(const RasterU16& target, PixelRect region, PixelRect rect,
                                            const BandTiles& band, const RasterU16& inner, bool inner_inverted,
                                            bool feather_inverted, bool subtract);

// Merges a Feather record drawn at `scale` into the plane (the engine of paint_shape for that variant).
void paint_feather(RasterU16& plane, const Shape::FeatherRecord& feather, bool feather_inverted, float scale,
                   bool subtract);
