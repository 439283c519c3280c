#pragma once
// Template bodies of raster.h; include raster.h, not this file.
#include <mutex>
#include <variant>

namespace raster_detail {

template <TileElement T>
struct CacheEntry {
  std::vector<WeakTile<T>> source;
  uint64_t width = 0, height = 0;
  Raster<T> resized;

  bool any_gone() const {
    for (const WeakTile<T>& w : source)
      if (!w.alive()) return true;
    return false;
  }
  bool matches(const std::vector<Tile<T>>& tiles, uint64_t w, uint64_t h) const {
    if (width != w || height != h || source.size() != tiles.size()) return false;
    for (size_t i = 0; i < tiles.size(); ++i)
      if (!source[i].refers_to(tiles[i])) return false;
    return true;
  }
};

using AnyCacheEntry =
    std::variant<CacheEntry<uint16_t>, CacheEntry<Rgba16>, CacheEntry<float>, CacheEntry<RgbaF32>>;

struct CacheState {
  std::mutex lock;
  std::vector<AnyCacheEntry> entries;  // most recent first
};
CacheState& cache_state();

}  // namespace raster_detail

template <TileElement T>
std::optional<Raster<T>> ResizedRasterCache::lookup(const std::vector<Tile<T>>& source, uint64_t w, uint64_t h) {
  auto& st = raster_detail::cache_state();
  std::lock_guard<std::mutex> g(st.lock);
  for (const auto& any : st.entries) {
    if (const auto* e = std::get_if<raster_detail::CacheEntry<T>>(&any)) {
      if (e->matches(source, w, h)) return e->resized;
    }
  }
  return std::nullopt;
}

template <TileElement T>
void ResizedRasterCache::insert(const std::vector<Tile<T>>& source, uint64_t w, uint64_t h, Raster<T> resized) {
  raster_detail::CacheEntry<T> fresh;
  fresh.source.reserve(source.size());
  for (const Tile<T>& t : source) fresh.source.emplace_back(t);
  fresh.width = w;
  fresh.height = h;
  fresh.resized = std::move(resized);

  std::vector<raster_detail::AnyCacheEntry> dropped;  // released after unlocking
  auto& st = raster_detail::cache_state();
  std::lock_guard<std::mutex> g(st.lock);
  std::vector<raster_detail::AnyCacheEntry> kept;
  kept.reserve(8);
  for (auto& any : st.entries) {
    bool drop = std::visit([](const auto& e) { return e.any_gone(); }, any);
    if (!drop) {
      if (const auto* e = std::get_if<raster_detail::CacheEntry<T>>(&any)) drop = e->matches(source, w, h);
    }
    if (drop || kept.size() >= 7)
      dropped.push_back(std::move(any));
    else
      kept.push_back(std::move(any));
  }
  kept.insert(kept.begin(), std::move(fresh));
  st.entries = std::move(kept);
}

// ---------------------------------------------------------------------------------------------------------------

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
