/*
 * Applies ready-made moods to a layer's grade, detects which mood a grade currently matches, and
 * renders thumbnails through a baked grid. Applying and matching mirror each other: settings that
 * a mood does not own are kept from the layer when applying and neutralised when comparing.
 * Rendering works tile by tile in parallel and yields either a complete image or nothing.
 */
#include "adjust/moods.h"

#include <algorithm>
#include <cmath>

namespace {

// Makes the settings outside a mood's control identical on both sides, so a different cube,
// qualifier, skin or mix does not hide a match.
Grade as_compared(Grade g, const Grade& node) {
  g.lut = node.lut;
  g.qualifier = node.qualifier;
  g.skin = 0;
  g.mix = 1;
  return g;
}

}  // namespace

Grade apply_mood(const Grade& node, const Grade& mood) {
  Grade out = mood;
  out.lut = node.lut;
  out.qualifier = node.qualifier;
  out.mix = node.mix;
  // The stronger protection wins, so a mood can raise the layer's skin setting but not lower it.
  out.skin = std::max(node.skin, mood.skin);
  return out;
}

bool mood_is_current(const Grade& node, const Grade& mood) { return as_compared(node, node) == as_compared(mood, node); }

std::optional<size_t> current_mood(const Grade& node) {
  const auto& moods = grade::mood_presets();
  for (size_t i = 0; i < moods.size(); ++i)
    if (mood_is_current(node, moods[i].grade)) return i;
  return std::nullopt;
}

std::pair<uint64_t, uint64_t> mood_thumbnail_size(uint64_t w, uint64_t h) {
  const double wd = static_cast<double>(std::max<uint64_t>(w, 1)), hd = static_cast<double>(std::max<uint64_t>(h, 1));
  // The larger ratio makes the image cover 264 by 172, and the cap at 1 prevents enlarging: 4000
  // by 3000 scales by 0.066 to 264 by 198.
  const double scale = std::min(1.0, std::max(264.0 / wd, 172.0 / hd));
  // std::round rounds halves away from zero.
  return {std::max<uint64_t>(1, static_cast<uint64_t>(std::round(wd * scale))),
          std::max<uint64_t>(1, static_cast<uint64_t>(std::round(hd * scale)))};
}

std::optional<RasterRgbaF32> apply_mood_grid(const RasterRgbaF32& src, const GradeGrid& grid,
                                             const std::atomic<bool>* cancelled) {
  if (grid.n != MOOD_GRID_POINTS || grid.entries.size() != size_t{17} * 17 * 17) return std::nullopt;
  RasterRgbaF32 out = RasterRgbaF32::zeroed(src.width, src.height);
  const uint64_t tiles_x = out.tiles_x;
  std::atomic<bool> stopped{false};
  pool::parallel_for(out.tile_count(), [&](size_t t) {
    // Checked once per tile; a tile skipped here makes the whole result be dropped below.
    if (cancelled && cancelled->load(std::memory_order_relaxed)) {
      stopped = true;
      return;
    }
    const uint64_t x0 = (t % tiles_x) * TILE_SIDE, y0 = (t / tiles_x) * TILE_SIDE;
    const uint64_t x1 = std::min(src.width, x0 + TILE_SIDE), y1 = std::min(src.height, y0 + TILE_SIDE);
    RgbaF32* dst = out.tile_mut(t);
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const RgbaF32 p = src.pixel_at(x, y);
        const float v[3] = {p.r, p.g, p.b};
        int i[3];
        float f[3];
        for (int k = 0; k < 3; ++k) {
          const float c = std::clamp(v[k], 0.0f, 1.0f);
          // The cap at 15 keeps the upper corner inside the grid: a value of 1 uses cell 15 with
          // fraction 1, which reads point 16.
          i[k] = std::min(static_cast<int>(16.0f * c), 15);
          f[k] = 16.0f * c - static_cast<float>(i[k]);
        }
        float res[3] = {0, 0, 0};
        for (int corner = 0; corner < 8; ++corner) {
          const int dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
          // Trilinear weight of one cell corner; the eight weights add up to 1. The strides 1, 17
          // and 289 below follow the grid's red-fastest order.
          const float w = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
          const auto& e = grid.entries[(i[0] + dr) + 17 * (i[1] + dg) + 289 * (i[2] + db)];
          for (int k = 0; k < 3; ++k) res[k] += w * e[k];
        }
        dst[(y - y0) * TILE_SIDE + (x - x0)] = RgbaF32{res[0], res[1], res[2], p.a};
      }
  });
  if (stopped) return std::nullopt;
  return out;
}
