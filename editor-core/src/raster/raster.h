#pragma once
// Rasters: image planes of one element type held as 256 x 256 tiles shared copy-on-write. Copying a raster
// copies tile handles, never samples; whole-raster operations build fresh tiles or go through make_mut.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "raster/job.h"
#include "base/numeric.h"
#include "raster/pool.h"
#include "raster/raster_hash.h"
#include "raster/tile.h"

// Index checks for values that can come from outside; on in debug and sanitizer builds.
#if defined(KESTRAVA_CHECKED)
#define KV_CHECK(cond, what)                                                 \
  do {                                                                       \
    if (!(cond)) raster_detail::check_failed(what, __FILE__, __LINE__);     \
  } while (0)
#else
#define KV_CHECK(cond, what) \
  do {                       \
  } while (0)
#endif

namespace raster_detail {
[[noreturn]] void check_failed(const char* what, const char* file, int line);
}  // namespace raster_detail

struct PixelRect {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

inline uint64_t tiles_for(uint64_t side) {
  uint64_t n = (side >> TILE_SHIFT) + ((side & TILE_MASK) != 0 ? 1 : 0);
  return n == 0 ? 1 : n;
}

// Element equality of the uniform-tile test: 64-bit pixel values for Rgba16, float comparison for floats.
template <class T>
inline bool element_equal(const T& a, const T& b) {
  return a == b;
}

template <TileElement T>
class Raster {
 public:
  using Element = T;

  std::vector<Tile<T>> tiles;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t tiles_x = 1;
  uint64_t tiles_y = 1;

  // An empty 0 x 0 raster; its one slot shares a process-wide zero tile.
  Raster() : tiles(1, zero_tile()) {}

  // Every slot shares one tile of the value.
  static Raster filled(uint64_t w, uint64_t h, const T& value) {
    Raster r(Uninit{});
    r.width = w;
    r.height = h;
    r.tiles_x = tiles_for(w);
    r.tiles_y = tiles_for(h);
    r.tiles.assign(r.tiles_x * r.tiles_y, Tile<T>::filled(value));
    return r;
  }
  // Transparent black everywhere, every slot sharing the process-wide zero tile: nothing is allocated, so a
  // raster that is about to get a few tiles of its own (a small layer on a large canvas) costs no blank buffer.
  static Raster zeroed(uint64_t w, uint64_t h) {
    Raster r(Uninit{});
    r.width = w;
    r.height = h;
    r.tiles_x = tiles_for(w);
    r.tiles_y = tiles_for(h);
    r.tiles.assign(r.tiles_x * r.tiles_y, zero_tile());
    return r;
  }
  static Raster new_constant_plane(uint64_t w, uint64_t h, uint16_t v)
    requires std::is_same_v<T, uint16_t>
  {
    return filled(w, h, v);
  }
  static Raster filled_rgba16(uint64_t w, uint64_t h, Rgba16 v)
    requires std::is_same_v<T, Rgba16>
  {
    return filled(w, h, v);
  }
  static Raster filled_f32(uint64_t w, uint64_t h, float v)
    requires std::is_same_v<T, float>
  {
    return filled(w, h, v);
  }
  static Raster filled_rgba_f32(uint64_t w, uint64_t h, RgbaF32 v)
    requires std::is_same_v<T, RgbaF32>
  {
    return filled(w, h, v);
  }

  size_t tile_count() const { return tiles.size(); }
  static size_t element_index(uint64_t x, uint64_t y) {
    return static_cast<size_t>(((y & TILE_MASK) << TILE_SHIFT) | (x & TILE_MASK));
  }
  size_t tile_index(uint64_t x, uint64_t y) const {
    return static_cast<size_t>((y >> TILE_SHIFT) * tiles_x + (x >> TILE_SHIFT));
  }
  bool same_size(const Raster& o) const { return width == o.width && height == o.height; }
  template <TileElement U>
  bool same_size(const Raster<U>& o) const {
    return width == o.width && height == o.height;
  }

  const T& pixel_at(uint64_t x, uint64_t y) const {
    KV_CHECK((x >> TILE_SHIFT) < tiles_x && (y >> TILE_SHIFT) < tiles_y, "pixel outside the raster's tile grid");
    return tiles[tile_index(x, y)].data()[element_index(x, y)];
  }
  // Writable element: unshares its tile first.
  T& pixel_mut(uint64_t x, uint64_t y) {
    KV_CHECK((x >> TILE_SHIFT) < tiles_x && (y >> TILE_SHIFT) < tiles_y, "pixel outside the raster's tile grid");
    return tiles[tile_index(x, y)].make_mut()[element_index(x, y)];
  }
  T* tile_mut(size_t i) {
    KV_CHECK(i < tiles.size(), "tile index past the raster's tiles");
    return tiles[i].make_mut();
  }

  void set_tile(size_t i, Tile<T> t) {
    KV_CHECK(i < tiles.size(), "tile index past the raster's tiles");
    tiles[i] = std::move(t);
  }

  // The tile at index becomes another handle to other's tile there; nothing when the sizes differ.
  void share_tile_from(const Raster& other, size_t i) {
    if (!same_size(other)) return;
    KV_CHECK(i < tiles.size() && i < other.tiles.size(), "tile index past the raster's tiles");
    tiles[i] = other.tiles[i];
  }

  std::vector<size_t> tiles_in_rect(PixelRect r) const {
    std::vector<size_t> out;
    if (r.empty()) return out;
    uint64_t hm1 = height == 0 ? 0 : height - 1;
    uint64_t wm1 = width == 0 ? 0 : width - 1;
    uint64_t last_ty = std::min(tiles_y - 1, std::min(hm1, r.y1 - 1) >> TILE_SHIFT);
    uint64_t first_ty = r.y0 >> TILE_SHIFT;
    if (first_ty > last_ty) return out;
    uint64_t last_tx = std::min(tiles_x - 1, std::min(wm1, r.x1 - 1) >> TILE_SHIFT);
    uint64_t first_tx = r.x0 >> TILE_SHIFT;
    if (first_tx > last_tx) return out;
    out.reserve((last_ty - first_ty + 1) * (last_tx - first_tx + 1));
    for (uint64_t ty = first_ty; ty <= last_ty; ++ty)
      for (uint64_t tx = first_tx; tx <= last_tx; ++tx) out.push_back(static_cast<size_t>(ty * tiles_x + tx));
    return out;
  }

  // Copies pixel row y (all `width` elements) into out, in 256-element runs.
  void read_row(uint64_t y, T* out) const {
    KV_CHECK(y < height, "row outside the raster");
    uint64_t ty = y >> TILE_SHIFT;
    size_t base = static_cast<size_t>((y & TILE_MASK) << TILE_SHIFT);
    uint64_t remaining = width;
    T* dst = out;
    for (uint64_t tx = 0; tx < tiles_x && remaining > 0; ++tx) {
      uint64_t n = std::min<uint64_t>(remaining, TILE_SIDE);
      std::copy_n(tiles[ty * tiles_x + tx].data() + base, n, dst);
      dst += n;
      remaining -= n;
    }
  }

  // The image region as one row-major array, rows filled in parallel.
  std::vector<T> to_vec() const {
    std::vector<T> out(static_cast<size_t>(width * height));
    pool::parallel_for(static_cast<size_t>(height), [&](size_t y) { read_row(y, out.data() + y * width); });
    return out;
  }
  std::vector<uint16_t> to_gray16_vec() const
    requires std::is_same_v<T, uint16_t>
  {
    return to_vec();
  }
  std::vector<float> to_f32_vec() const
    requires std::is_same_v<T, float>
  {
    return to_vec();
  }

  // Changes whenever a tile is replaced: SipHash-1-3 over width, height and the tile serials.
  uint64_t fingerprint() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(16 + tiles.size() * 8);
    auto put = [&](uint64_t v) {
      for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(width);
    put(height);
    for (const Tile<T>& t : tiles) put(t.identity());
    return raster_detail::siphash13(bytes.data(), bytes.size());
  }

  // Bytes of the distinct tile buffers this raster holds.
  size_t distinct_tile_bytes() const {
    std::unordered_map<uint64_t, char> seen;
    for (const Tile<T>& t : tiles) seen.emplace(t.identity(), 0);
    return seen.size() * Tile<T>::BYTES;
  }

 private:
  struct Uninit {};
  explicit Raster(Uninit) {}
  static const Tile<T>& zero_tile() {
    static const Tile<T>* z = new Tile<T>(Tile<T>::filled(T{}));
    return *z;
  }
};

using RasterU16 = Raster<uint16_t>;
using RasterRgba16 = Raster<Rgba16>;
using RasterF32 = Raster<float>;
using RasterRgbaF32 = Raster<RgbaF32>;

// Pixel row y of an RGBA f32 raster into out (at least `width` pixels).
inline void read_tile_row(const RasterRgbaF32& r, uint64_t y, RgbaF32* out) { r.read_row(y, out); }
inline void read_tile_row(const RasterRgba16& r, uint64_t y, Rgba16* out) { r.read_row(y, out); }
inline void read_tile_row(const RasterU16& r, uint64_t y, uint16_t* out) { r.read_row(y, out); }

// Counts the distinct buffers over several rasters of any element types (memory accounting).
class TileCensus {
 public:
  template <TileElement T>
  void add(const Raster<T>& r) {
    for (const Tile<T>& t : r.tiles)
      if (seen_.emplace(t.identity(), 0).second) bytes_ += Tile<T>::BYTES;
  }
  size_t distinct_tiles() const { return seen_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  std::unordered_map<uint64_t, char> seen_;
  size_t bytes_ = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// Distinct-tile maps: each distinct buffer is converted once and the result shares exactly as the source did.

namespace raster_detail {

struct DistinctList {
  std::vector<size_t> first;  // slot index of each distinct buffer's first occurrence
  std::vector<size_t> slot;   // per slot: position in `first`
};

template <TileElement T>
DistinctList distinct_tiles(const Raster<T>& r) {
  DistinctList d;
  d.slot.resize(r.tiles.size());
  std::unordered_map<uint64_t, size_t> map;
  map.reserve(r.tiles.size());
  for (size_t i = 0; i < r.tiles.size(); ++i) {
    auto [it, inserted] = map.emplace(r.tiles[i].identity(), d.first.size());
    if (inserted) d.first.push_back(i);
    d.slot[i] = it->second;
  }
  return d;
}

template <TileElement T, TileElement S>
DistinctList distinct_tile_pairs(const Raster<T>& r, const Raster<S>* second) {
  DistinctList d;
  d.slot.resize(r.tiles.size());
  struct PairHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& p) const {
      return std::hash<uint64_t>()(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
  };
  std::unordered_map<std::pair<uint64_t, uint64_t>, size_t, PairHash> map;
  map.reserve(r.tiles.size());
  for (size_t i = 0; i < r.tiles.size(); ++i) {
    std::pair<uint64_t, uint64_t> key{r.tiles[i].identity(), second ? second->tiles[i].identity() : 0};
    auto [it, inserted] = map.emplace(key, d.first.size());
    if (inserted) d.first.push_back(i);
    d.slot[i] = it->second;
  }
  return d;
}

// One element stored whole: a pixel of 16-bit lanes goes out as one 64-bit store rather than four.
template <TileElement T>
inline void store_element(T* dst, const T& v) {
  if constexpr (std::is_same_v<T, Rgba16>) {
    const uint64_t packed = v.pack();
    std::memcpy(static_cast<void*>(dst), &packed, sizeof packed);
  } else {
    *dst = v;
  }
}

template <TileElement U, TileElement T>
Raster<U> empty_like(const Raster<T>& src) {
  Raster<U> out;
  out.width = src.width;
  out.height = src.height;
  out.tiles_x = src.tiles_x;
  out.tiles_y = src.tiles_y;
  out.tiles.clear();
  out.tiles.reserve(src.tiles.size());
  return out;
}

}  // namespace raster_detail

// step(const Tile<T>&) -> Tile<U>, run once per distinct buffer in parallel.
template <TileElement U, TileElement T, class Step>
Raster<U> map_distinct_tiles(const Raster<T>& src, Step&& step) {
  raster_detail::DistinctList d = raster_detail::distinct_tiles(src);
  std::vector<Tile<U>> results(d.first.size());
  pool::parallel_for(d.first.size(), [&](size_t k) { results[k] = step(src.tiles[d.first[k]]); });
  Raster<U> out = raster_detail::empty_like<U>(src);
  for (size_t i = 0; i < src.tiles.size(); ++i) out.tiles.push_back(results[d.slot[i]]);
  return out;
}

// step(const Tile<T>&) -> std::optional<Tile<T>>; slots whose step gives nothing keep their old tile.
template <TileElement T, class Step>
Raster<T> map_changed_tiles(const Raster<T>& src, Step&& step) {
  raster_detail::DistinctList d = raster_detail::distinct_tiles(src);
  std::vector<std::optional<Tile<T>>> results(d.first.size());
  pool::parallel_for(d.first.size(), [&](size_t k) { results[k] = step(src.tiles[d.first[k]]); });
  Raster<T> out = raster_detail::empty_like<T>(src);
  for (size_t i = 0; i < src.tiles.size(); ++i) {
    const std::optional<Tile<T>>& r = results[d.slot[i]];
    out.tiles.push_back(r ? *r : src.tiles[i]);
  }
  return out;
}

// step(const Tile<T>& main, const Tile<S>* second_or_null) -> Tile<U>. The second raster takes part only when
// it has the main raster's size.
template <TileElement U, TileElement T, TileElement S, class Step>
Raster<U> map_distinct_tile_pairs(const Raster<T>& main, const Raster<S>* second, Step&& step) {
  const Raster<S>* sec = (second && second->same_size(main)) ? second : nullptr;
  raster_detail::DistinctList d = raster_detail::distinct_tile_pairs(main, sec);
  std::vector<Tile<U>> results(d.first.size());
  pool::parallel_for(d.first.size(), [&](size_t k) {
    size_t i = d.first[k];
    results[k] = step(main.tiles[i], sec ? &sec->tiles[i] : static_cast<const Tile<S>*>(nullptr));
  });
  Raster<U> out = raster_detail::empty_like<U>(main);
  for (size_t i = 0; i < main.tiles.size(); ++i) out.tiles.push_back(results[d.slot[i]]);
  return out;
}

// The value every element of the buffer holds (margin included), or none.
template <TileElement T>
std::optional<T> uniform_tile_value(const T* data) {
  const T first = data[0];
  if constexpr (std::is_same_v<T, Rgba16>) {
    const uint64_t f = first.pack();
    for (size_t i = 1; i < TILE_SAMPLES; ++i)
      if (data[i].pack() != f) return std::nullopt;
  } else {
    if (!element_equal(first, first)) return std::nullopt;  // NaN is never uniform
    for (size_t i = 1; i < TILE_SAMPLES; ++i)
      if (!element_equal(data[i], first)) return std::nullopt;
  }
  return first;
}

// Makes uniform tiles share one buffer per value (the first 16 values met in row-major order).
template <TileElement T>
void share_uniform_tiles(Raster<T>& r) {
  raster_detail::DistinctList d = raster_detail::distinct_tiles(r);
  std::vector<std::optional<T>> values(d.first.size());
  pool::parallel_for(d.first.size(), [&](size_t k) { values[k] = uniform_tile_value(r.tiles[d.first[k]].data()); });
  std::vector<std::pair<T, Tile<T>>> reps;
  reps.reserve(16);
  for (size_t i = 0; i < r.tiles.size(); ++i) {
    const std::optional<T>& v = values[d.slot[i]];
    if (!v) continue;
    bool merged = false;
    for (auto& [rv, rt] : reps) {
      if (element_equal(rv, *v)) {
        r.tiles[i] = rt;
        merged = true;
        break;
      }
    }
    if (!merged && reps.size() < 16) reps.emplace_back(*v, r.tiles[i]);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Element conversions.

RasterRgba16 to_rgba16(const RasterRgbaF32& src);
RasterRgba16 into_rgba16(RasterRgbaF32&& src);
RasterRgbaF32 to_rgba_f32(const RasterRgba16& src);

// The K plane of a layer without one: no black ink (light 65535) with the layer's own alpha.
Tile<Rgba16> blank_k_tile(const Tile<Rgba16>& main, const Tile<Rgba16>* none);

// ---------------------------------------------------------------------------------------------------------------
// Tile builders.

// The raster whose pixel (x, y) is f(x, y); tiles outside the image and tiles skipped because the current job was
// cancelled hold the fill.
template <TileElement T, class F>
Raster<T> from_fn(uint64_t w, uint64_t h, const T& fill, F&& f) {
  Raster<T> r = Raster<T>::filled(w, h, fill);
  if (w == 0 || h == 0) return r;
  pool::parallel_for(r.tiles.size(), [&](size_t i) {
    if (job::is_cancelled()) return;
    uint64_t tx = i % r.tiles_x, ty = i / r.tiles_x;
    // A tile inside the image is written whole, straight into the fresh buffer: no fill pass first.
    const bool whole = (tx + 1) * TILE_SIDE <= w && (ty + 1) * TILE_SIDE <= h;
    Tile<T> t = whole ? Tile<T>::uninitialized() : Tile<T>::filled(fill);
    T* buf = t.make_mut();
    const uint64_t x0 = tx * TILE_SIDE;
    const uint64_t rows = std::min<uint64_t>(TILE_SIDE, h - ty * TILE_SIDE);
    const uint64_t cols = std::min<uint64_t>(TILE_SIDE, w - x0);
    for (uint64_t row = 0; row < rows; ++row) {
      const uint64_t y = ty * TILE_SIDE + row;
      T* line = buf + row * TILE_SIDE;
      for (uint64_t c = 0; c < cols; ++c) raster_detail::store_element(line + c, f(x0 + c, y));
    }
    r.tiles[i] = std::move(t);
  });
  return r;
}

// ---------------------------------------------------------------------------------------------------------------
// The process-wide cache of resized rasters, keyed by the identities of the source's tiles (weak handles).

class ResizedRasterCache {
 public:
  template <TileElement T>
  static std::optional<Raster<T>> lookup(const std::vector<Tile<T>>& source, uint64_t w, uint64_t h);
  template <TileElement T>
  static void insert(const std::vector<Tile<T>>& source, uint64_t w, uint64_t h, Raster<T> resized);
  static void clear();
  static size_t size();
};

// ---------------------------------------------------------------------------------------------------------------
// Other parallel tile loops.

struct UniformAnswer {
  bool uniform = false;
  uint16_t value = 0;
};
std::vector<UniformAnswer> uniform_tile_values(const std::vector<Tile<uint16_t>>& tiles);

struct PremultipliedRgb {
  float r, g, b;
};
std::vector<PremultipliedRgb> premultiplied_rgb_samples(const RasterRgbaF32& r);
void premultiplied_rgb_row(const RasterRgbaF32& r, uint64_t y, PremultipliedRgb* out);

// (relative chroma, hue in degrees) of linear RGB colours, with the space's RGB-to-LMS rows.
struct ChromaHue {
  float chroma, hue;
};
std::vector<ChromaHue> oklch_pixels_kernel(std::span<const float> rgb, const float rgb_to_lms[9]);



#include "raster/raster_impl.h"
