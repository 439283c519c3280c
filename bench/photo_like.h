#pragma once
// The photo-like 6000 x 4000 picture that the colour benchmarks measure: a sky gradient above, saturated smooth
// shapes below, fine grain everywhere and a few hard edges; read as ProPhoto a good share of it lies outside sRGB.
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/numeric.h"
#include "raster/raster.h"

namespace bench_photo_like {

inline constexpr uint64_t W = 6000, H = 4000;

// Deterministic value noise in 0..1.
inline float hash01(uint64_t x, uint64_t y) {
  uint64_t h = x * 0x9E3779B97F4A7C15ull ^ (y + 0x632BE59BD9B4E5ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<float>(h & 0xFFFFFF) / 16777215.0f;
}

inline Rgba16 photo_pixel(uint64_t x, uint64_t y) {
  const float u = static_cast<float>(x) / W, v = static_cast<float>(y) / H;
  float r, g, b;
  if (v < 0.4f) {
    r = 0.35f + 0.3f * v;
    g = 0.5f + 0.25f * v;
    b = 0.85f - 0.2f * u;
  } else {
    const float h = u * 6.2831853f * 1.5f + v * 3.0f;
    const float s = 0.2f + 0.7f * std::fabs(std::sin(v * 9.0f));
    const float l = 0.2f + 0.55f * (0.5f + 0.5f * std::cos(u * 11.0f + v * 5.0f));
    r = l + s * 0.5f * std::cos(h);
    g = l + s * 0.5f * std::cos(h - 2.0943951f);
    b = l + s * 0.5f * std::cos(h + 2.0943951f);
  }
  if (((x / 700) + (y / 500)) % 5 == 0) {  // hard-edged patches
    r *= 0.6f;
    b = 1.0f - b;
  }
  const float grain = (hash01(x, y) - 0.5f) * 0.04f;
  return {quantize16(r + grain), quantize16(g + grain), quantize16(b + grain), 65535};
}

inline const RasterRgba16& image16() {
  static const RasterRgba16 img = from_fn<Rgba16>(W, H, Rgba16{}, photo_pixel);
  return img;
}
inline const std::vector<Rgba16>& image16_flat() {
  static const std::vector<Rgba16> v = image16().to_vec();
  return v;
}

}  // namespace bench_photo_like
