/*
 * Moves samples between tiled 16-bit rasters and flat row-by-row planes of floats, and between
 * gamma-encoded pixels and linear RGB. The readers share extract_plane, which hands each tile's
 * run of a row to a small conversion loop; channel_from_plane goes the other way, tile by tile.
 * Planes hold width * height samples without padding, and a plane that is too short is rejected
 * before any of it is used. The linear pair carries colour only, so alpha has to come from the
 * source raster on the way back.
 */
#include "filters/filters.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/numeric.h"
#include "color/color.h"
#include "color/mode.h"
#include "raster/pool.h"

#include "filters/filter_kernels_impl.h"

using namespace filter_impl;

// ---------------------------------------------------------------------------------------------------------
// Between tiles and planes
// ---------------------------------------------------------------------------------------------------------

namespace {

// A pointer to member lets one loop serve all four channels. Values other than 0, 1 and 2 select
// alpha.
uint16_t Rgba16::*lane(int channel) {
  switch (channel) {
    case 0: return &Rgba16::r;
    case 1: return &Rgba16::g;
    case 2: return &Rgba16::b;
    default: return &Rgba16::a;
  }
}

// Row y of the raster, tile run by tile run: f(run of pixels, count, output position).
template <class T, class F>
void extract_plane(const Raster<T>& r, std::span<float> plane, F&& f) {
  const size_t w = static_cast<size_t>(r.width), h = static_cast<size_t>(r.height);
  // Nothing is written on this exit, so the caller's plane keeps its old contents.
  if (w == 0 || h == 0 || plane.size() < w * h) return;
  for_rows(h, w, [&](size_t y) {
    const size_t ty = y >> 8;
    // Offset of the row inside its tile, whose rows are 256 pixels apart: y = 300 lies in tile row
    // 1 at row 44, so o = 11264. The shifts here and above tie this code to a tile side of 256.
    const size_t o = (y & 255) << 8;
    float* out = plane.data() + y * w;
    for (size_t j = 0; j * TILE_SIDE < w; ++j) {
      const T* t = r.tiles[ty * r.tiles_x + j].data() + o;
      // The last tile may reach past the image: with w = 600 the third run holds 88 pixels.
      const size_t n = std::min<size_t>(TILE_SIDE, w - j * TILE_SIDE);
      f(t, n, out + j * TILE_SIDE);
    }
  });
}

}  // namespace

void plane_from_channel(const RasterRgba16& raster, int channel, std::span<float> plane) {
  uint16_t Rgba16::*m = lane(channel);
  extract_plane(raster, plane, [m](const Rgba16* px, size_t n, float* out) {
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<float>(px[k].*m) / 65535.0f;
  });
}

// Colour is multiplied by the pixel's own alpha. Channel 3 would come out as alpha squared, so
// plain alpha is read through plane_from_alpha.
void plane_from_channel_premultiplied(const RasterRgba16& raster, int channel, std::span<float> plane) {
  uint16_t Rgba16::*m = lane(channel);
  extract_plane(raster, plane, [m](const Rgba16* px, size_t n, float* out) {
    for (size_t k = 0; k < n; ++k)
      out[k] = (static_cast<float>(px[k].*m) / 65535.0f) * (static_cast<float>(px[k].a) / 65535.0f);
  });
}

void plane_from_alpha(const RasterRgba16& raster, std::span<float> plane) { plane_from_channel(raster, 3, plane); }

void plane_from_mask(const RasterU16& mask, std::span<float> plane) {
  extract_plane(mask, plane, [](const uint16_t* px, size_t n, float* out) {
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<float>(px[k]) / 65535.0f;
  });
}

void channel_from_plane(RasterRgba16& raster, int channel, std::span<const float> plane) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  if (w == 0 || h == 0 || plane.size() < w * h) return;
  uint16_t Rgba16::*m = lane(channel);
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    Visible v = visible_part(raster, t);
    if (v.nx == 0 || v.ny == 0) return;
    // Taken after the check for an empty visible part, so a tile with nothing to write never asks
    // for a writable buffer.
    Rgba16* buf = raster.tiles[t].make_mut();
    for (size_t i = 0; i < v.ny; ++i) {
      const float* src = plane.data() + (v.y0 + i) * w + v.x0;
      Rgba16* dst = buf + i * TILE_SIDE;
      // Only the chosen member is assigned; the pixel's other channels keep their values.
      for (size_t j = 0; j < v.nx; ++j) dst[j].*m = quantize16(src[j]);
    }
  });
}

RasterU16 mask_tiles_from_plane(uint64_t width, uint64_t height, uint16_t fill, std::span<const float> plane) {
  // A short plane yields a raster of the fill value alone.
  if (plane.size() < width * height) return RasterU16::filled(width, height, fill);
  return from_fn<uint16_t>(width, height, fill,
                           [&](uint64_t x, uint64_t y) { return quantize16(plane[y * width + x]); });
}

bool any_translucent_pixel(const RasterRgba16& raster) {
  std::atomic<bool> found{false};
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    // Tiles started after a hit return at once. Relaxed order is enough because the flag guards no
    // other data; a tile that misses the store only does extra work.
    if (found.load(std::memory_order_relaxed)) return;
    Visible v = visible_part(raster, t);
    const Rgba16* buf = raster.tiles[t].data();
    static_assert(sizeof(Rgba16) == sizeof(uint64_t));
    for (size_t i = 0; i < v.ny; ++i) {
      // Whole pixels ANDed together as 64-bit words (which the compiler widens to vectors); the alpha is the top
      // 16 bits of each.
      const Rgba16* row = buf + i * TILE_SIDE;
      // Starting from all ones, a bit survives only if every pixel of the row has it set. One
      // alpha of 0xFFFE clears the lowest alpha bit, so the top 16 bits no longer equal 0xFFFF.
      uint64_t all = ~uint64_t{0};
      for (size_t j = 0; j < v.nx; ++j) {
        uint64_t p;
        std::memcpy(&p, row + j, sizeof p);
        all &= p;
      }
      if ((all >> 48) != 0xFFFF) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

std::vector<float> linear_rgb_from_rgba16(std::span<const Rgba16> pixels, Space space) {
  const mode::Curve curve = color::space_data(space).curve;
  // Every 16-bit value decodes to the same float each time: decode each once.
  std::vector<float> table(65536);
  pool::parallel_for_chunks(65536, 4096, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) table[i] = color::curve_decode(curve, static_cast<float>(i) / 65535.0f);
  });
  // Three floats per pixel, r, g, b in turn; alpha is dropped.
  std::vector<float> out(pixels.size() * 3);
  pool::parallel_for_chunks(pixels.size(), 1 << 14, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      out[3 * i] = table[pixels[i].r];
      out[3 * i + 1] = table[pixels[i].g];
      out[3 * i + 2] = table[pixels[i].b];
    }
  });
  return out;
}

RasterRgba16 rgba16_tiles_from_linear(std::span<const float> rgb, uint64_t width, Space space,
                                      const RasterRgba16& source) {
  const mode::Curve curve = color::space_data(space).curve;
  const uint64_t height = source.height;
  // A width other than the source's, or too few floats, gives an all-zero raster, which is fully
  // transparent.
  if (width != source.width || rgb.size() < 3 * width * height) return RasterRgba16::filled(width, height, Rgba16{});
  return from_fn<Rgba16>(width, height, Rgba16{}, [&](uint64_t x, uint64_t y) {
    // With width 100, the pixel at x = 3, y = 2 has i = 203 and reads floats 609 to 611.
    const size_t i = static_cast<size_t>(y * width + x);
    Rgba16 o;
    o.r = quantize16(color::curve_encode(curve, rgb[3 * i]));
    o.g = quantize16(color::curve_encode(curve, rgb[3 * i + 1]));
    o.b = quantize16(color::curve_encode(curve, rgb[3 * i + 2]));
    o.a = quantize16(unorm16(source.pixel_at(x, y).a));
    return o;
  });
}
