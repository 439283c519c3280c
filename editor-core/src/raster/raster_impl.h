/*
 * Keeps recently resized rasters, keyed by the identity of their source tiles and the requested
 * size. One list behind one mutex holds entries of four element types, so a lookup first picks out
 * its own type and then compares tiles. An insert rebuilds the list: dead or matching entries go,
 * and the new one leads.
 */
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
    // The tile counts must agree before the loop, which indexes both lists by the same i.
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
  // A hit does not move its entry, so the order is that of insertion, not of use.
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

  // Declared ahead of the guard because locals are destroyed in reverse: the mutex is released
  // first, then the old rasters are freed without holding up other threads.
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
    // Seven survivors plus the fresh entry make at most eight.
    if (drop || kept.size() >= 7)
      dropped.push_back(std::move(any));
    else
      kept.push_back(std::move(any));
  }
  kept.insert(kept.begin(), std::move(fresh));
  st.entries = std::move(kept);
}
