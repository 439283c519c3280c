#pragma once
// Tile kernels between rasters and the synthesis: the write-back blends synthesized pixels of a work rectangle
// into a 16-bit RGBA raster, making writable only the tiles that hold a hole pixel; the preview kernels gather
// and write the same rectangle of a float RGBA raster.
#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace inpaint {

struct WriteBack {
  PixelRect rect;
  const std::vector<uint8_t>* hole = nullptr;  // one per rectangle pixel
  uint64_t row = 0;                            // rectangle width
  const std::vector<float>* weight = nullptr;  // coverage 0..1
  const std::vector<RgbaF32>* fill = nullptr;
  // Set: the fill, its alpha scaled by the weight, goes over the pixel. Clear: the pixel moves towards the fill
  // by the weight in all four channels.
  bool composite = false;
};

void write_back_tile(RasterRgba16& target, uint64_t tx, uint64_t ty, const WriteBack& ctx);
void write_back_par(RasterRgba16& target, const WriteBack& ctx);

void preview_write_tile(RasterRgbaF32& target, uint64_t tx, uint64_t ty, const WriteBack& ctx);
void preview_tiles_par(RasterRgbaF32& target, const WriteBack& ctx);
std::vector<RgbaF32> preview_collect_par(const RasterRgbaF32& source, uint64_t x0, uint64_t y0, uint64_t width,
                                         uint64_t rows);

}  // namespace inpaint
