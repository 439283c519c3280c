/*
 * Turns a clicked pixel into a fill area in two stages: a byte map of how far each pixel differs
 * from the clicked one, then a fill map made from it and returned as float coverage with bounds.
 * The colour entry points share one template that measures alpha, colour and an optional K raster;
 * the mask entry point measures its single plane itself. Both routes end in the same region step,
 * which selects pixels, softens the edge, finds the bounds and writes tiles. A click outside the
 * source is turned away before any pixel is read.
 */
#include "fill/bucket.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "raster/pool.h"

namespace fill {

namespace {

// Clamps before scaling, so 0.5 gives 128 and anything above 1 gives 255. With 0.0f as the first
// argument of std::max, a NaN comes out as 0.
inline uint8_t to_byte(float d) {
  const float v = std::round(std::min(1.0f, std::max(0.0f, d)) * 255.0f);
  return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, v)));
}

uint8_t tolerance_byte(float t) {
  if (std::isnan(t)) return 0;
  return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, std::round(t))));
}

inline RgbaF32 as_float(const Rgba16& p) { return {p.r / 65535.0f, p.g / 65535.0f, p.b / 65535.0f, p.a / 65535.0f}; }
inline RgbaF32 as_float(const RgbaF32& p) { return p; }
inline float k_of(const Rgba16& p) { return p.r / 65535.0f; }
inline float k_of(const RgbaF32& p) { return p.r; }

// The byte is the largest channel difference, not a sum. Colour differences are weighted by the
// smaller of the two alphas, so hidden colour under transparent pixels does not count: two pixels
// of alpha 0.5 whose reds differ by 0.4 score 0.2, which is byte 51. Alpha itself counts in full.
template <class T>
std::vector<uint8_t> rgba_difference(const Raster<T>& src, const Raster<T>* k, uint64_t sx, uint64_t sy) {
  const uint64_t w = src.width, h = src.height;
  const RgbaF32 s = as_float(src.pixel_at(sx, sy));
  const float sk = k ? k_of(k->pixel_at(sx, sy)) : 0.0f;
  std::vector<uint8_t> diff(w * h);
  pool::parallel_for(h, [&](size_t y) {
    for (uint64_t x = 0; x < w; ++x) {
      const RgbaF32 p = as_float(src.pixel_at(x, y));
      const float m = std::min(p.a, s.a);
      const float d = std::max({std::fabs(p.a - s.a), m * std::fabs(p.r - s.r), m * std::fabs(p.g - s.g),
                                m * std::fabs(p.b - s.b)});
      uint8_t b = to_byte(d);
      if (k) b = std::max(b, to_byte(m * std::fabs(k_of(k->pixel_at(x, y)) - sk)));
      diff[y * w + x] = b;
    }
  });
  return diff;
}

// Needs (x, y) inside the map. The clicked pixel has difference 0, so it is selected even at
// tolerance 0.
std::optional<BucketResult> region(const std::vector<uint8_t>& diff, uint64_t w, uint64_t h, uint64_t x, uint64_t y,
                                   const BucketOptions& o) {
  const uint8_t t = tolerance_byte(o.tolerance);
  std::vector<uint8_t> filled(w * h, 0);
  if (o.contiguous) {
    flood_fill(diff, filled, w, h, x, y, t);
  } else {
    pool::parallel_for(h, [&](size_t row) {
      for (uint64_t i = 0; i < w; ++i)
        if (diff[row * w + i] <= t) filled[row * w + i] = 255;
    });
  }
  if (o.anti_alias) {
    // Width of the fade in difference steps, at least 24. At tolerance 32 it is 24, so a touching
    // pixel of difference 44 gets 1 - 12/24 = 0.5, stored as 128.
    const float s = std::max(0.75f * static_cast<float>(t), 24.0f);
    // Gathered per row from the map as it was, written afterwards: rows never see each other's soft edge.
    std::vector<std::vector<std::pair<uint64_t, uint8_t>>> edges(h);
    pool::parallel_for(h, [&](size_t row) {
      for (uint64_t i = 0; i < w; ++i) {
        if (filled[row * w + i]) continue;
        bool touches = false;
        for (int64_t dy = -1; dy <= 1 && !touches; ++dy)
          for (int64_t dx = -1; dx <= 1; ++dx) {
            const int64_t u = static_cast<int64_t>(i) + dx, v = static_cast<int64_t>(row) + dy;
            // Diagonal neighbours count here, unlike in the flood fill. The signed coordinates let
            // the step to -1 be tested without wrapping.
            if ((dx || dy) && u >= 0 && v >= 0 && u < static_cast<int64_t>(w) && v < static_cast<int64_t>(h) &&
                filled[static_cast<size_t>(v) * w + static_cast<size_t>(u)] == 255) {
              touches = true;
              break;
            }
          }
        if (!touches) continue;
        const float d = diff[row * w + i];
        // The floor of 0.2 gives every touching pixel at least 51, however different it is. A
        // pixel within tolerance that the flood reached only across a corner gets the full 255.
        const float c = std::max(std::min(1.0f, std::max(0.0f, 1.0f - (d - t) / s)), 0.2f);
        edges[row].emplace_back(i, static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, std::round(255.0f * c)))));
      }
    });
    for (uint64_t row = 0; row < h; ++row)
      for (const auto& [i, v] : edges[row]) filled[row * w + i] = v;
  }
  // The bounds are half-open and include the soft edge: a lone pixel at (3, 5) gives 3, 5, 4, 6.
  std::optional<PixelRect> b;
  for (uint64_t row = 0; row < h; ++row)
    for (uint64_t i = 0; i < w; ++i) {
      if (!filled[row * w + i]) continue;
      if (!b) b = PixelRect{i, row, i + 1, row + 1};
      b->x0 = std::min(b->x0, i), b->y0 = std::min(b->y0, row);
      b->x1 = std::max(b->x1, i + 1), b->y1 = std::max(b->y1, row + 1);
    }
  if (!b) return std::nullopt;
  BucketResult out{RasterF32::filled_f32(w, h, 0.0f), *b};
  const std::vector<size_t> tiles = out.coverage.tiles_in_rect(*b);
  std::vector<Tile<float>> fresh(tiles.size());
  // Each task fills only its own slot of the list, and the raster's tiles are replaced afterwards
  // on the calling thread, so no two tasks change the raster. Pixels of a tile beyond the bounds
  // stay 0.
  pool::parallel_for(tiles.size(), [&](size_t k) {
    const size_t ti = tiles[k];
    const uint64_t tx = ti % out.coverage.tiles_x, ty = ti / out.coverage.tiles_x;
    Tile<float> tile = Tile<float>::filled(0.0f);
    float* d = tile.make_mut();
    const uint64_t x0 = std::max(tx * TILE_SIDE, b->x0), x1 = std::min(tx * TILE_SIDE + TILE_SIDE, b->x1);
    const uint64_t y0 = std::max(ty * TILE_SIDE, b->y0), y1 = std::min(ty * TILE_SIDE + TILE_SIDE, b->y1);
    for (uint64_t yy = y0; yy < y1; ++yy)
      for (uint64_t xx = x0; xx < x1; ++xx)
        d[RasterF32::element_index(xx, yy)] = static_cast<float>(filled[yy * w + xx]) / 255.0f;
    fresh[k] = std::move(tile);
  });
  for (size_t k = 0; k < tiles.size(); ++k) out.coverage.set_tile(tiles[k], std::move(fresh[k]));
  return out;
}

template <class T>
std::optional<BucketResult> fill_rgba(const Raster<T>& source, const Raster<T>* k, uint64_t x, uint64_t y,
                                      const BucketOptions& o) {
  if (x >= source.width || y >= source.height) return std::nullopt;
  // A K raster of another size is ignored and the fill goes by colour and alpha alone.
  const Raster<T>* ks = (k && k->same_size(source)) ? k : nullptr;
  return region(rgba_difference(source, ks, x, y), source.width, source.height, x, y, o);
}

}  // namespace

// Scanline fill with an explicit stack, so a large area cannot exhaust the call stack. Undersized
// maps or a start outside the image leave the fill map untouched.
void flood_fill(const std::vector<uint8_t>& diff, std::vector<uint8_t>& filled, uint64_t w, uint64_t h, uint64_t x,
                uint64_t y, uint8_t t) {
  if (x >= w || y >= h || diff.size() < w * h || filled.size() < w * h) return;
  std::vector<std::pair<uint64_t, uint64_t>> stack{{x, y}};
  // The fill map doubles as the visited mark, which is why it must be 0 on entry: a nonzero pixel
  // acts as a wall.
  auto open = [&](uint64_t i, uint64_t j) { return diff[j * w + i] <= t && filled[j * w + i] == 0; };
  while (!stack.empty()) {
    const auto [px, py] = stack.back();
    stack.pop_back();
    // Another span may have covered this seed since it was pushed.
    if (!open(px, py)) continue;
    uint64_t l = px, r = px;
    while (l > 0 && open(l - 1, py)) --l;
    while (r + 1 < w && open(r + 1, py)) ++r;
    for (uint64_t i = l; i <= r; ++i) filled[py * w + i] = 255;
    for (int side = 0; side < 2; ++side) {
      if (side == 0 && py == 0) continue;
      if (side == 1 && py + 1 >= h) continue;
      const uint64_t ny = side == 0 ? py - 1 : py + 1;
      bool in_run = false;
      for (uint64_t i = l; i <= r; ++i) {
        const bool o = open(i, ny);
        // One seed per run of open pixels is enough, since the popped seed widens both ways, even
        // past l and r. Open, open, closed, open pushes two seeds.
        if (o && !in_run) stack.emplace_back(i, ny);
        in_run = o;
      }
    }
  }
}

std::optional<BucketResult> bucket_fill_rgba(const RasterRgba16& source, const RasterRgba16* k, uint64_t x,
                                             uint64_t y, const BucketOptions& options) {
  return fill_rgba(source, k, x, y, options);
}

std::optional<BucketResult> bucket_fill_rgba(const RasterRgbaF32& source, const RasterRgbaF32* k, uint64_t x,
                                             uint64_t y, const BucketOptions& options) {
  return fill_rgba(source, k, x, y, options);
}

// There is no alpha weighting here: 257 sample steps make one step of the byte scale.
std::optional<BucketResult> bucket_fill_mask(const RasterU16& plane, uint64_t x, uint64_t y,
                                             const BucketOptions& options) {
  if (x >= plane.width || y >= plane.height) return std::nullopt;
  const uint64_t w = plane.width, h = plane.height;
  const float s = plane.pixel_at(x, y) / 65535.0f;
  std::vector<uint8_t> diff(w * h);
  pool::parallel_for(h, [&](size_t row) {
    for (uint64_t i = 0; i < w; ++i) diff[row * w + i] = to_byte(std::fabs(plane.pixel_at(i, row) / 65535.0f - s));
  });
  return region(diff, w, h, x, y, options);
}

}  // namespace fill
