#pragma once
// Painting shapes into 16-bit coverage planes: per-tile results made in parallel and applied in tile order,
// uniform results stored as shared constant tiles.
#include <cstdint>
#include <vector>

#include "raster/raster.h"
#include "selection/shape.h"

// The outcome of one tile of a paint pass.
struct TileResult {
  enum class Kind : uint8_t { Unchanged, Uniform, Samples };
  Kind kind = Kind::Unchanged;
  uint16_t value = 0;
  Tile<uint16_t> samples;
};

// Uniform when every sample of the tile (its margin included) is equal, else the samples themselves.
TileResult tile_result_of(Tile<uint16_t> tile);

// Applies one result per tile position in tile order. Uniform values share one constant tile each, for the
// first 16 values of the pass; later values get a tile of their own.
void apply_tile_results(RasterU16& plane, std::vector<TileResult>& results);

// The merge of coverage c into a sample: add keeps max(old, c), subtract min(old, 1 - c); NaN keeps old.
inline uint16_t combine_sample(uint16_t old, float c, bool subtract) {
  const float o = unorm16(old);
  if (subtract) {
    const float n = 1.0f - c;
    return n < o ? quantize16(n) : old;
  }
  return c > o ? quantize16(c) : old;
}

// Merges the shape drawn at `scale` into every pixel of the plane.
void paint_shape(RasterU16& plane, const Shape& shape, float scale, bool subtract);

// Merges a plane of the same size: coverage of each pixel is src / 65535, or 1 minus that when inverted.
void combine_plane(RasterU16& plane, const RasterU16& src, bool invert_src, bool subtract);

// The samples in row-major order, rows copied in parallel.
std::vector<uint16_t> flatten_plane(const RasterU16& plane);
