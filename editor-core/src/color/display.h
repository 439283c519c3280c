#pragma once
// The display conversion to dithered 8-bit sRGB: per-space tables, the per-pixel step and whole rows.
#include <cstdint>
#include <vector>

#include "color/gamut.h"
#include "color/space.h"

struct Rgba16;
struct RgbaF32;

namespace color {

struct DisplayTable {
  std::vector<float> decode;  // 65536 entries: the space's curve decoded at i / 65535
  GamutFit fit;               // the space into sRGB
  Mat3 to_srgb{};             // linear RGB of the space to linear sRGB
};
const DisplayTable& display_table(Space s);

// 65536 entries: sRGB encode of i / 65535, times 255.
const std::vector<float>& srgb8_encode_table();
// 256 entries: sRGB decode of i / 255.
const std::vector<float>& srgb8_decode_table();
void srgb_lut_init();

// The 16-bit index of a value, rounded to nearest.
inline uint16_t step16(float v) {
  if (!(v == v)) return 0;
  float c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<uint16_t>(c * 65535.0f + 0.5f);
}
// Ordered dither offset of pixel (x, y): (m + 0.5) / 16 for the 4x4 matrix entry m.
float dither_offset(uint64_t x, uint64_t y);

// Everything one row of the display conversion needs, fetched once per call.
struct DisplayContext {
  const DisplayTable* table = nullptr;  // null for an sRGB document
  const float* encode = nullptr;
  bool warn = false;
  float scale = 0.0f;  // the table's fit.scale()

  static DisplayContext create(Space s, bool warn);
};
// One pixel (RGB encoded in the context's space, any alpha) to 8-bit sRGB RGBA at (x, y).
void display_pixel_rgba8(const DisplayContext& ctx, const Vec4& px, uint64_t x, uint64_t y, uint8_t* out);
// A row of n pixels starting at column 0 of row y, 4 bytes each; equal to display_pixel_rgba8 per pixel.
void display_row_rgba8(const DisplayContext& ctx, const RgbaF32* px, uint64_t n, uint64_t y, uint8_t* out);
void display_row_rgba8(const DisplayContext& ctx, const Rgba16* px, uint64_t n, uint64_t y, uint8_t* out);

Vec3 oklch_to_srgb(float l, float c, float h);

}  // namespace color
