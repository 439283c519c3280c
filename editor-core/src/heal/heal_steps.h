#pragma once
// The two pixel steps of healing, shared by the 16-bit layer heal and the float dust repair: the border
// differences between the image and its source, and the mix of source plus membrane into the target tiles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "heal/membrane.h"
#include "raster/pool.h"
#include "raster/raster.h"

struct SourceOffset {
  int64_t dx = 0, dy = 0;
};

namespace heal_detail {

inline float read_channel(const Rgba16& p, int c) { return static_cast<float>(p[c]) / 65535.0f; }
inline float read_channel(const RgbaF32& p, int c) { return p[c]; }

inline uint16_t quantise(float v) {
  const float c = std::min(1.0f, std::max(0.0f, v));
  return static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, c * 65535.0f + 0.5f)));
}

// The source pixel of (x, y): the image at the offset position clamped into the image; none without an offset.
template <class T>
inline Cell3 source_at(const Raster<T>& image, uint64_t x, uint64_t y, const std::optional<SourceOffset>& off) {
  if (!off) return {0, 0, 0};
  const int64_t mx = static_cast<int64_t>(image.width) - 1, my = static_cast<int64_t>(image.height) - 1;
  const int64_t sx = std::clamp(static_cast<int64_t>(x) + off->dx, int64_t{0}, mx);
  const int64_t sy = std::clamp(static_cast<int64_t>(y) + off->dy, int64_t{0}, my);
  const T& p = image.pixel_at(static_cast<uint64_t>(sx), static_cast<uint64_t>(sy));
  return {read_channel(p, 0), read_channel(p, 1), read_channel(p, 2)};
}

}  // namespace heal_detail

// Every cell outside the area gets image minus source in R, G, B; inside cells keep 0. The rectangle must lie
// inside the image and values and inside must hold its w * h cells (the callers check).
template <class T>
void heal_border_values(const Raster<T>& image, PixelRect rect, std::span<const uint8_t> inside,
                        const std::optional<SourceOffset>& offset, std::span<Cell3> values) {
  const uint64_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  pool::parallel_for(static_cast<size_t>(h), [&](size_t row) {
    const uint64_t y = rect.y0 + row;
    for (uint64_t i = 0; i < w; ++i) {
      const uint64_t k = row * w + i;
      if (inside[k]) continue;
      const uint64_t x = rect.x0 + i;
      const T& p = image.pixel_at(x, y);
      const Cell3 s = heal_detail::source_at(image, x, y, offset);
      for (int c = 0; c < 3; ++c) values[k][c] = heal_detail::read_channel(p, c) - s[c];
    }
  });
}

// Writes every inside cell: healed = clamp(source + value, 0, 1), mixed into the target by the cell's weight
// (composite_over: laid over as paint of that coverage). Tiles without an inside cell stay shared.
template <class T>
void heal_apply_tiles(Raster<T>& target, const Raster<T>& image, PixelRect rect, std::span<const float> weights,
                      std::span<const uint8_t> inside, std::span<const Cell3> values,
                      const std::optional<SourceOffset>& offset, bool composite_over) {
  const uint64_t w = rect.x1 - rect.x0;
  if (rect.x0 >= target.width || rect.y0 >= target.height || target.tiles.empty()) return;
  const PixelRect clip{rect.x0, rect.y0, std::min(rect.x1, target.width), std::min(rect.y1, target.height)};
  if (clip.empty()) return;
  const uint64_t tx0 = clip.x0 >> TILE_SHIFT, tx1 = (clip.x1 - 1) >> TILE_SHIFT;
  const uint64_t ty0 = clip.y0 >> TILE_SHIFT, ty1 = (clip.y1 - 1) >> TILE_SHIFT;
  const uint64_t across = tx1 - tx0 + 1;
  pool::parallel_for(static_cast<size_t>((ty1 - ty0 + 1) * across), [&](size_t n) {
    const uint64_t tx = tx0 + n % across, ty = ty0 + n / across;
    const uint64_t px0 = std::max(clip.x0, tx << TILE_SHIFT), px1 = std::min(clip.x1, (tx + 1) << TILE_SHIFT);
    const uint64_t py0 = std::max(clip.y0, ty << TILE_SHIFT), py1 = std::min(clip.y1, (ty + 1) << TILE_SHIFT);
    bool any = false;
    for (uint64_t y = py0; y < py1 && !any; ++y)
      for (uint64_t x = px0; x < px1; ++x)
        if (inside[(y - rect.y0) * w + (x - rect.x0)]) {
          any = true;
          break;
        }
    if (!any) return;
    T* tile = target.tile_mut(static_cast<size_t>(ty * target.tiles_x + tx));
    for (uint64_t y = py0; y < py1; ++y)
      for (uint64_t x = px0; x < px1; ++x) {
        const uint64_t k = (y - rect.y0) * w + (x - rect.x0);
        if (!inside[k]) continue;
        const Cell3 s = heal_detail::source_at(image, x, y, offset);
        const float W = weights[k];
        T& px = tile[Raster<T>::element_index(x, y)];
        float c[4] = {heal_detail::read_channel(px, 0), heal_detail::read_channel(px, 1),
                      heal_detail::read_channel(px, 2), heal_detail::read_channel(px, 3)};
        float healed[3];
        for (int ch = 0; ch < 3; ++ch) healed[ch] = std::min(1.0f, std::max(0.0f, s[ch] + values[k][ch]));
        if (composite_over) {
          const float a2 = W + c[3] * (1.0f - W);
          for (int ch = 0; ch < 3; ++ch) c[ch] = (healed[ch] * W + c[ch] * c[3] * (1.0f - W)) / a2;
          c[3] = a2;
        } else {
          for (int ch = 0; ch < 3; ++ch) c[ch] = c[ch] + W * (healed[ch] - c[ch]);
        }
        if constexpr (std::is_same_v<T, Rgba16>) {
          for (int ch = 0; ch < 4; ++ch) px[ch] = heal_detail::quantise(c[ch]);
        } else {
          for (int ch = 0; ch < 4; ++ch) px[ch] = c[ch];
        }
      }
  });
}

// The next cell at or after `from` (before `end`) that is set and has a clear 4-neighbour inside the grid;
// `end` when there is none. Call again from the result + 1 to resume.
uint64_t next_border_cell(std::span<const uint8_t> flags, uint64_t w, uint64_t h, uint64_t from, uint64_t end);
