#pragma once
// Edits of a raster inside a rectangle, a mask or a coverage plane, and region copies into new rasters.
#include <cstdint>
#include <memory>
#include <optional>

#include "raster/raster.h"


void paint_rgba16_through_coverage(RasterRgba16& target, PixelRect rect, const RasterF32& coverage, float opacity,
                                   const RasterU16* mask, float red, float green, float blue);
void paint_plane_through_coverage(RasterU16& target, PixelRect rect, const RasterF32& coverage, float opacity,
                                  const RasterU16* mask, float value);
void erase_through_mask(RasterRgba16& target, const RasterU16& mask);
void fill_plane_through_mask(RasterU16& target, const RasterU16& mask, float value);

struct ChannelFlags {
  bool red = true, green = true, blue = true;
  bool black = true;  // the K plane of CMYK layers; the raster kernels look at the three colour lanes only
  bool all() const { return red && green && blue; }
  bool all_four() const { return all() && black; }
};
void restore_channels_from(RasterRgba16& target, const RasterRgba16& source, ChannelFlags channels, PixelRect rect);

struct MaskBounds {
  float left = 0, top = 0, right = 0, bottom = 0;
};
struct SharedMask {
  std::shared_ptr<const RasterU16> plane;
  MaskBounds bounds;
};
std::optional<SharedMask> into_mask_with_bounds(RasterU16 plane);

// ---------------------------------------------------------------------------------------------------------------
// Region copies into new rasters.

// Offset copy: result (x, y) takes source (x + dx, y + dy).
struct OffsetSource {
  uint64_t dx = 0, dy = 0;
};
// Mirror: horizontal takes (sx - 1 - x, y), vertical (x, sy - 1 - y).
struct MirrorSource {
  bool horizontal = true;
  uint64_t sx = 0, sy = 0;
};

template <TileElement T>
Raster<T> from_region_rows(uint64_t w, uint64_t h, const T& fill, PixelRect rect, const Raster<T>& source,
                           OffsetSource offset);
template <TileElement T>
Raster<T> from_region_rows(uint64_t w, uint64_t h, const T& fill, PixelRect rect, const Raster<T>& source,
                           MirrorSource mirror);

// Converting source: result (x, y) in the rectangle maps to source (x - ox, y - oy); outside the source, `outside`.
template <TileElement S>
RasterRgba16 from_region_converted(uint64_t w, uint64_t h, Rgba16 fill, PixelRect rect, const Raster<S>& source,
                                   int64_t ox, int64_t oy, uint64_t source_w, uint64_t source_h, Rgba16 outside);

RasterRgbaF32 rgba_f32_with_region(uint64_t w, uint64_t h, RgbaF32 fill, PixelRect rect, const RasterRgbaF32& source,
                                   OffsetSource offset);
RasterRgba16 flipped_in_rect(const RasterRgba16& source, PixelRect rect, bool horizontal, uint64_t sx, uint64_t sy);
RasterU16 plane_flipped_in_rect(const RasterU16& source, PixelRect rect, bool horizontal, uint64_t sx, uint64_t sy);
RasterRgba16 rgba16_from_region(uint64_t w, uint64_t h, Rgba16 fill, PixelRect rect, const RasterRgbaF32& source,
                                int64_t ox, int64_t oy, Rgba16 outside);
// Cancellable: from_fn over the 16-bit source divided by 65535.
RasterRgbaF32 rgba_f32_from_region(uint64_t w, uint64_t h, RgbaF32 fill, const RasterRgba16& source, uint64_t dx,
                                   uint64_t dy);

// ---------------------------------------------------------------------------------------------------------------
// Flip inside a selection.

struct FlipContext {
  const RasterRgba16* raster = nullptr;
  PixelRect bounds;
  bool horizontal = true;
  const RasterU16* selection = nullptr;
  bool partial = false;
  ChannelFlags channels;
  float background[3] = {0, 0, 0};
};
Tile<Rgba16> flip_selection_tile(const FlipContext& ctx, size_t tile_index);
// partial mode when not all three of the raster's channel flags, or not all four flags the command passes, are set.
RasterRgba16 flip_in_selection(const RasterRgba16& raster, PixelRect bounds, bool horizontal,
                               const RasterU16* selection, ChannelFlags channels, bool all_command_flags,
                               const float background[3]);

// ---------------------------------------------------------------------------------------------------------------
// Template bodies.

namespace raster_detail {

// Copies `n` elements of source row `y` from column `c`, in pieces that never cross a source tile.
template <TileElement T>
inline void copy_source_run(const Raster<T>& src, uint64_t y, uint64_t c, uint64_t n, T* dst) {
  uint64_t ty = y >> TILE_SHIFT;
  size_t row_base = static_cast<size_t>((y & TILE_MASK) << TILE_SHIFT);
  while (n > 0) {
    uint64_t piece = std::min<uint64_t>(TILE_SIDE - c % TILE_SIDE, n);
    size_t ti = static_cast<size_t>(ty * src.tiles_x + (c >> TILE_SHIFT));
    KV_CHECK(ti < src.tiles.size(), "source tile past the raster's tiles");
    std::copy_n(src.tiles[ti].data() + row_base + (c & TILE_MASK), piece, dst);
    dst += piece;
    c += piece;
    n -= piece;
  }
}

struct ClampedRect {
  uint64_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
inline ClampedRect clamp_rect(PixelRect r, uint64_t w, uint64_t h) {
  return {std::min(r.x0, w), std::min(r.y0, h), std::min(r.x1, w), std::min(r.y1, h)};
}

// Visits every result tile that the rectangle meets with (slot, xs, xe, ys, ye); the builder fills a fresh tile.
template <TileElement T, class Build>
Raster<T> build_region(uint64_t w, uint64_t h, const T& fill, PixelRect rect, Build&& build) {
  Raster<T> out = Raster<T>::filled(w, h, fill);
  ClampedRect c = clamp_rect(rect, w, h);
  if (c.empty()) return out;
  pool::parallel_for(out.tiles.size(), [&](size_t t) {
    uint64_t tx = t % out.tiles_x, ty = t / out.tiles_x;
    uint64_t xs = std::max(c.x0, tx * TILE_SIDE), xe = std::min(c.x1, tx * TILE_SIDE + TILE_SIDE);
    uint64_t ys = std::max(c.y0, ty * TILE_SIDE), ye = std::min(c.y1, ty * TILE_SIDE + TILE_SIDE);
    if (xs >= xe || ys >= ye) return;
    // A tile the rectangle covers whole is written in full: no fill pass first.
    const bool whole = xe - xs == TILE_SIDE && ye - ys == TILE_SIDE;
    Tile<T> tile = whole ? Tile<T>::uninitialized() : Tile<T>::filled(fill);
    T* buf = tile.make_mut();
    build(buf, tx, ty, xs, xe, ys, ye);
    out.tiles[t] = std::move(tile);
  });
  return out;
}

}  // namespace raster_detail

template <TileElement T>
Raster<T> from_region_rows(uint64_t w, uint64_t h, const T& fill, PixelRect rect, const Raster<T>& source,
                           OffsetSource off) {
  return raster_detail::build_region<T>(
      w, h, fill, rect, [&](T* buf, uint64_t tx, uint64_t ty, uint64_t xs, uint64_t xe, uint64_t ys, uint64_t ye) {
        for (uint64_t y = ys; y < ye; ++y) {
          T* dst = buf + (y - ty * TILE_SIDE) * TILE_SIDE + (xs - tx * TILE_SIDE);
          raster_detail::copy_source_run(source, y + off.dy, xs + off.dx, xe - xs, dst);
        }
      });
}

template <TileElement T>
Raster<T> from_region_rows(uint64_t w, uint64_t h, const T& fill, PixelRect rect, const Raster<T>& source,
                           MirrorSource m) {
  return raster_detail::build_region<T>(
      w, h, fill, rect, [&](T* buf, uint64_t tx, uint64_t ty, uint64_t xs, uint64_t xe, uint64_t ys, uint64_t ye) {
        for (uint64_t y = ys; y < ye; ++y) {
          T* dst = buf + (y - ty * TILE_SIDE) * TILE_SIDE + (xs - tx * TILE_SIDE);
          if (m.horizontal) {
            raster_detail::copy_source_run(source, y, m.sx - xe, xe - xs, dst);
            std::reverse(dst, dst + (xe - xs));
          } else {
            raster_detail::copy_source_run(source, m.sy - 1 - y, xs, xe - xs, dst);
          }
        }
      });
}

template <TileElement S>
RasterRgba16 from_region_converted(uint64_t w, uint64_t h, Rgba16 fill, PixelRect rect, const Raster<S>& source,
                                   int64_t ox, int64_t oy, uint64_t source_w, uint64_t source_h, Rgba16 outside) {
  static_assert(std::is_same_v<S, RgbaF32> || std::is_same_v<S, Rgba16>);
  const int64_t sw = static_cast<int64_t>(std::min<uint64_t>(source_w, INT64_MAX));
  const int64_t sh = static_cast<int64_t>(std::min<uint64_t>(source_h, INT64_MAX));
  return raster_detail::build_region<Rgba16>(
      w, h, fill, rect,
      [&](Rgba16* buf, uint64_t tx, uint64_t ty, uint64_t xs, uint64_t xe, uint64_t ys, uint64_t ye) {
        for (uint64_t y = ys; y < ye; ++y) {
          Rgba16* dst = buf + (y - ty * TILE_SIDE) * TILE_SIDE;
          int64_t v = static_cast<int64_t>(y) - oy;
          for (uint64_t x = xs; x < xe; ++x) {
            int64_t u = static_cast<int64_t>(x) - ox;
            Rgba16& o = dst[x - tx * TILE_SIDE];
            if (u < 0 || v < 0 || u >= sw || v >= sh) {
              o = outside;
              continue;
            }
            const S& p = source.pixel_at(static_cast<uint64_t>(u), static_cast<uint64_t>(v));
            if constexpr (std::is_same_v<S, Rgba16>) {
              o = {quantize16(unorm16(p.r)), quantize16(unorm16(p.g)), quantize16(unorm16(p.b)),
                   quantize16(unorm16(p.a))};
            } else {
              o = {quantize16(p.r), quantize16(p.g), quantize16(p.b), quantize16(p.a)};
            }
          }
        }
      });
}
