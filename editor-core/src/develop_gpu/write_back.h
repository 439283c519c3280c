#pragma once
// Read-back pixels into the tiles of an output raster: the 16-bit layer pixels (clamped, scaled and rounded,
// alpha 65535) or the float twin's (copied, alpha 1).
#include <cstdint>
#include <span>

#include "raster/raster.h"

namespace develop_gpu {

template <class Px>
struct OutputPixels;

template <>
struct OutputPixels<Rgba16> {
  static constexpr Rgba16 opaque() { return {0, 0, 0, 65535}; }
  static Rgba16 of(const float* rgb);
};

template <>
struct OutputPixels<RgbaF32> {
  static constexpr RgbaF32 opaque() { return {0, 0, 0, 1.0f}; }
  static RgbaF32 of(const float* rgb) { return {rgb[0], rgb[1], rgb[2], 1.0f}; }
};

// Writes a w x h rectangle of RGB floats (row stride w) whose first pixel is (x0, y0) of the raster, in parallel
// over the tiles it meets (each made the raster's own first); tiles are skipped once the current job is
// cancelled.
template <class Px>
void write_rect(Raster<Px>& raster, std::span<const float> rgb, uint64_t x0, uint64_t y0, uint64_t w, uint64_t h);

// Writes n rows of RGBA float texels (16 bytes each, `pad` bytes from one row to the next) into the raster, row
// r at raster row y0 + r from column x0 on, w texels a row starting at texel column sx of the source rows; in
// parallel over the tiles met, as write_rect.
template <class Px>
void write_texel_rows(Raster<Px>& raster, const uint8_t* bytes, uint64_t pad, uint64_t sx, uint64_t x0, uint64_t y0,
                      uint64_t w, uint64_t n);

}  // namespace develop_gpu
