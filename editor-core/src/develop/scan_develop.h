#pragma once
// The development of a film scan on the CPU: after the lens correction, only the manual vignetting, the
// normalisation by the sensor's clipping levels, the target space's matrix and its curve, written into the tiles
// of a 16-bit layer raster. Places are always those of the whole frame, so a band or tile gives the pixels of the
// whole frame.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "color/space.h"
#include "raster/raster.h"

namespace scan {

struct Frame {
  uint64_t width = 0, height = 0;  // the whole frame
  std::array<float, 3> clip{1, 1, 1};
  float vignette = 0;
  Space space = Space::Srgb;
};

// Linear sRGB to the target space.
color::Mat3 target_matrix(Space space);
// The encoded colour of one pixel at (x, y) of the whole frame; m is target_matrix(frame.space).
std::array<float, 3> scan_pixel(const std::array<float, 3>& value, uint64_t x, uint64_t y, const Frame& frame,
                                const color::Mat3& m);
// Float to 16 bits: clamped to 0..1, times 65535, plus a half, truncated; not a number gives 0.
uint16_t to_u16(float v);
// Whole rows first_row.. of the frame (RGB floats, row stride the frame's width) into the raster's tiles.
void scan_rows_to_tiles(RasterRgba16& raster, std::span<const std::array<float, 3>> rows, uint64_t first_row,
                        const Frame& frame);
// The encoded colours of a tile of tile_width columns whose first pixel is (x0, y0) of the frame.
std::vector<std::array<float, 3>> scan_tile(std::span<const std::array<float, 3>> values, uint64_t tile_width,
                                            uint64_t x0, uint64_t y0, const Frame& frame);

}  // namespace scan
