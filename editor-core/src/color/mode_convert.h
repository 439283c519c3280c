#pragma once
// Colour-mode conversion of whole rasters: Gray and Lab through the per-pixel functions of `mode` (CMYK goes
// through `cmyk`). The conversions of layers and documents build on these in document/mode_convert.h.
#include <type_traits>

#include "color/mode.h"
#include "raster/job.h"
#include "raster/raster.h"

namespace mode {

// A raster in `m`'s encoding to RGB of the space; tiles whose pixels all convert to themselves are kept.
RasterRgba16 image_to_rgb(const RasterRgba16& raster, Mode m, Space space);
RasterRgbaF32 image_to_rgb(const RasterRgbaF32& raster, Mode m, Space space);
// RGB of the space to `m`'s encoding (Rgb and Cmyk leave every tile as it is).
RasterRgba16 image_from_rgb(const RasterRgba16& raster, Mode m, Space space);
RasterRgbaF32 image_from_rgb(const RasterRgbaF32& raster, Mode m, Space space);

// f applied to the three colour lanes of every pixel (alpha kept; 16-bit lanes as fractions, requantised).
// Tiles whose pixels all map to themselves are kept, a shared tile is mapped once, and a tile whose turn
// comes after the current job was cancelled stays as it is.
template <class T, class F>
Raster<T> map_colour_lanes(const Raster<T>& raster, F&& f);

}  // namespace mode

// ---------------------------------------------------------------------------------------------------------------

namespace mode {
namespace detail {

inline bool same_pixel(const Rgba16& a, const Rgba16& b) { return a.pack() == b.pack(); }
inline bool same_pixel(const RgbaF32& a, const RgbaF32& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// One distinct tile: nothing is allocated while every pixel converts to itself.
template <class T, class PixelFn>
std::optional<Tile<T>> convert_tile(const Tile<T>& tile, PixelFn&& f) {
  if (job::is_cancelled()) return std::nullopt;
  const T* src = tile.data();
  size_t i = 0;
  T changed{};
  for (; i < TILE_SAMPLES; ++i) {
    changed = f(src[i]);
    if (!same_pixel(changed, src[i])) break;
  }
  if (i == TILE_SAMPLES) return std::nullopt;
  Tile<T> out = Tile<T>::copy_of(src);
  T* o = out.make_mut();
  o[i] = changed;
  for (++i; i < TILE_SAMPLES; ++i) o[i] = f(src[i]);
  return out;
}

}  // namespace detail

template <class T, class F>
Raster<T> map_colour_lanes(const Raster<T>& raster, F&& f) {
  return map_changed_tiles(raster, [&](const Tile<T>& t) {
    return detail::convert_tile(t, [&](const T& px) -> T {
      if constexpr (std::is_same_v<T, Rgba16>) {
        const Vec3 out = f(Vec3{unorm16(px.r), unorm16(px.g), unorm16(px.b)});
        return {quantize16(out[0]), quantize16(out[1]), quantize16(out[2]), px.a};
      } else {
        const Vec3 out = f(Vec3{px.r, px.g, px.b});
        return {out[0], out[1], out[2], px.a};
      }
    });
  });
}

}  // namespace mode
