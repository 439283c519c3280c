/*
 * Adds noise to 16-bit colour rasters and masks. filter_noise hashes a pixel's position and a key
 * and keeps no state, so a pixel gets the same noise in whatever order pixels are visited. The
 * raster functions scale it by amount, add it to the normalized sample and quantize the sum.
 */
#include "filters/filters.h"

#include <cstdint>

#include "base/numeric.h"

#include "filters/filter_kernels_impl.h"

using namespace filter_impl;

// ---------------------------------------------------------------------------------------------------------
// Noise
// ---------------------------------------------------------------------------------------------------------

float filter_noise(uint64_t x, uint64_t y, uint64_t key, bool gaussian) {
  uint64_t h = (x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full) ^ (key * 0x165667B19E3779F9ull);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  if (!gaussian) {
    // 24 bits fit a float exactly, so u stays below 1 and the result runs from -1 to just under 1;
    // h >> 40 = 2^23 gives 0.
    float u = static_cast<float>(h >> 40) * 0x1p-24f;
    return (u + u) - 1.0f;
  }
  // Four bytes sum to 0..1020, centred to -510..510; the sum approximates a bell curve, bounded at
  // about 1.73 either way after scaling.
  int s = static_cast<int>(h & 0xFF) + static_cast<int>((h >> 8) & 0xFF) + static_cast<int>((h >> 16) & 0xFF) +
          static_cast<int>((h >> 24) & 0xFF) - 510;
  return (static_cast<float>(s) / 147.8f) * 0.5f;
}

RasterRgba16 noise_tiles_rgba16(const RasterRgba16& source, float amount, bool gaussian, bool monochrome) {
  // Equal keys shift r, g and b by the same amount.
  const uint64_t k1 = 1, k2 = monochrome ? 1 : 2, k3 = monochrome ? 1 : 3;
  return from_fn<Rgba16>(source.width, source.height, Rgba16{}, [&](uint64_t x, uint64_t y) {
    const Rgba16 p = source.pixel_at(x, y);
    Rgba16 o;
    o.r = quantize16(unorm16(p.r) + filter_noise(x, y, k1, gaussian) * amount);
    o.g = quantize16(unorm16(p.g) + filter_noise(x, y, k2, gaussian) * amount);
    o.b = quantize16(unorm16(p.b) + filter_noise(x, y, k3, gaussian) * amount);
    o.a = quantize16(unorm16(p.a));
    return o;
  });
}

RasterU16 noise_tiles_mask(const RasterU16& source, float amount, bool gaussian) {
  return from_fn<uint16_t>(source.width, source.height, uint16_t{0}, [&](uint64_t x, uint64_t y) {
    return quantize16(unorm16(source.pixel_at(x, y)) + filter_noise(x, y, 1, gaussian) * amount);
  });
}
