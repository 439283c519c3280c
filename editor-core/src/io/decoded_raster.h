#pragma once
// Decoded sample buffers into tiled rasters: ordinary images into RGBA16 (or RGBA float for the export
// preview), TIFF alpha that is not alpha removed, Lab samples into the Lab encoding, CMYK samples into the CMY
// light raster and the K plane. Loops run in parallel over tiles or rows and leave skipped work at zero when
// the current job is cancelled.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "io/codecs.h"
#include "raster/raster.h"

namespace io {

// Q(v): min(v, 1) x 65535 + 0.5, clamped to 0..65535, truncated.
inline uint16_t quantize_q(float v) {
  float t = (v < 1.0f ? v : 1.0f) * 65535.0f + 0.5f;
  t = t > 0.0f ? t : 0.0f;
  t = t < 65535.0f ? t : 65535.0f;
  return static_cast<uint16_t>(t);
}

// n samples a pixel (1..4), maximum 255 or 65535 by the sample type; at least w x h x n samples.
RasterRgba16 rgba16_from_interleaved(uint64_t w, uint64_t h, const uint8_t* samples, unsigned n);
RasterRgba16 rgba16_from_interleaved(uint64_t w, uint64_t h, const uint16_t* samples, unsigned n);
// Tile rows [ty0, ty1) of what rgba16_from_interleaved makes of the same samples, into `r` (made by
// RasterRgba16::filled at the samples' size), in parallel or on the calling thread: a decode's bands convert as
// they arrive.
void rgba16_tile_rows_from_interleaved(RasterRgba16& r, uint64_t ty0, uint64_t ty1, const uint8_t* samples,
                                       unsigned n, bool parallel);
void rgba16_tile_rows_from_interleaved(RasterRgba16& r, uint64_t ty0, uint64_t ty1, const uint16_t* samples,
                                       unsigned n, bool parallel);
RasterRgbaF32 rgba_f32_from_interleaved(uint64_t w, uint64_t h, const uint8_t* samples, unsigned n);
RasterRgbaF32 rgba_f32_from_interleaved(uint64_t w, uint64_t h, const uint16_t* samples, unsigned n);

// Float samples to four 16-bit channels: v >= 1 gives 65535, else round(max(v, 0) x 65535); RGB gets full alpha.
std::vector<uint16_t> float_samples_to_rgba16(std::span<const float> f, unsigned n);

RasterRgba16 raster_from_decoded_image(const DecodedImage& image);
// Decodes encoded bytes (format from the content) into an RGBA float raster.
Result<RasterRgbaF32> raster_f32_from_encoded(std::span<const uint8_t> bytes);

// Every alpha to 65535; tiles without a translucent pixel stay shared.
void make_opaque(RasterRgba16& raster);

struct LabSamples {
  const uint8_t* samples8 = nullptr;    // 8-bit samples, or
  const uint16_t* samples16 = nullptr;  // 16-bit samples
  uint64_t stride = 0;
  unsigned channels = 3;
  uint8_t alpha_valid = 0;
  bool signed_ab = true;
};
RasterRgba16 lab_raster(uint64_t w, uint64_t h, const LabSamples& s);

// CMY light raster and K plane from 4 bytes a pixel (C, M, Y, K stored as light values, or Y, Cb, Cr, K).
std::pair<RasterRgba16, RasterRgba16> cmyk_jpeg_rasters(uint64_t w, uint64_t h, const uint8_t* bytes, bool ycck);
Result<std::vector<float>> cmyk_samples_to_float(std::span<const uint8_t> samples);
Result<std::vector<float>> cmyk_samples_to_float(std::span<const uint16_t> samples);
// Ink amounts 0..1, 4 or 5 floats a pixel (the fifth is alpha).
std::pair<RasterRgba16, RasterRgba16> cmyk_float_rasters(uint64_t w, uint64_t h, const float* f, unsigned channels);

// A raster rotated or flipped by an EXIF orientation (1 gives a copy sharing the tiles).
RasterRgba16 oriented_raster(const RasterRgba16& r, uint8_t orientation);

}  // namespace io
