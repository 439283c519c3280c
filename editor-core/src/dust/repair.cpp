/*
 * Replaces the dust that detect finds with colour from elsewhere in the scan and returns the
 * changed pixels as patches. repair_scan takes the brightest sample as the scale and repairs the
 * components in parallel. Each component is cut into cells of up to 48 pixels a side, healed one
 * after another, and its RepairedMap carries finished cells into the windows of later ones.
 * Healing works on square-root encoded colour, which repair_cell squares back before storing.
 */
#include "dust/repair.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "dust/detect.h"
#include "dust/dust_pool.h"
#include "heal/heal_steps.h"
#include "heal/membrane.h"
#include "heal/sample_cells.h"

namespace dust {

namespace {

constexpr uint64_t CELL = 48;

// Maps 0 to peak onto 0 to 1 along a square root, so a quarter of the peak gives 0.5. Negative
// input counts as 0, and peak must be above 0.
float encode(float c, float peak) { return std::sqrt(std::max(c, 0.0f) / peak); }

// Three nested half-open boxes in image pixels: the cell to heal, the rectangle that adds a border
// of m around it, and the window that leaves room for sources. M is the cell's longer side.
struct CellGeometry {
  PixelRect cell, rect, window;
  uint64_t M = 0, m = 0;
};

// A 48 x 48 cell away from the edges has M = 48, m = 16 and S = 136, so the rectangle is 80 pixels
// wide and the window 352.
CellGeometry geometry(uint64_t cx0, uint64_t cy0, uint64_t cx1, uint64_t cy1, uint64_t w, uint64_t h) {
  CellGeometry g;
  g.cell = {cx0, cy0, cx1, cy1};
  g.M = std::max(cx1 - cx0, cy1 - cy0);
  g.m = g.M / 4 + 4;
  const uint64_t S = g.M / 4 + 2 * g.M + 28;
  // Clips to the image; the comparison comes first because an unsigned subtraction below 0 would
  // wrap around.
  auto grow = [&](PixelRect r, uint64_t by) {
    return PixelRect{r.x0 > by ? r.x0 - by : 0, r.y0 > by ? r.y0 - by : 0, std::min(w, r.x1 + by),
                     std::min(h, r.y1 + by)};
  };
  g.rect = grow(g.cell, g.m);
  g.window = grow(g.rect, S);
  return g;
}

// Dust of another component, or of this one outside the cell and not repaired yet.
bool unrepaired_dust(const DustMap& map, uint64_t idx, int32_t label, const PixelRect& cell, uint64_t x, uint64_t y,
                     const RepairedMap& repaired) {
  if (map.weights[idx] == 0) return false;
  // repaired holds only the pixels of this component, so another component's dust counts as
  // unrepaired however far its own repair is. This keeps the result independent of thread timing.
  if (map.labels[idx] != label) return true;
  const bool in_cell = x >= cell.x0 && x < cell.x1 && y >= cell.y0 && y < cell.y1;
  return !in_cell && repaired.find(static_cast<uint32_t>(idx)) == repaired.end();
}

// Looks for the offset whose surroundings best match those of the dust, along 24 directions with
// up to three accepted distances each. The score is the mean squared colour difference between
// border samples and their counterparts at the offset. The result is empty when no offset
// qualifies.
std::optional<SourceOffset> search_source(const RasterRgbaF32& win, const CellGeometry& g,
                                          std::span<const uint8_t> inside, const DustMap& map, int32_t label,
                                          const RepairedMap& repaired) {
  const uint64_t rw = g.rect.x1 - g.rect.x0, rh = g.rect.y1 - g.rect.y0;
  uint64_t n_in = 0;
  for (uint8_t f : inside) n_in += f;
  // A samples the surroundings, where the match is judged; B samples the dust itself, whose source
  // area has to be usable.
  const std::vector<CellXY> A = sample_cells(inside, rw, 0, rw * rh - n_in, 1500);
  const std::vector<CellXY> B = sample_cells(inside, rw, 1, n_in, 4000);
  const uint64_t cw = g.cell.x1 - g.cell.x0, ch = g.cell.y1 - g.cell.y0;
  const float r0 = static_cast<float>(std::max<uint64_t>(4, std::min(cw, ch)));
  const float m = static_cast<float>(g.m);
  // For a full 48-pixel cell with m = 16, rho0 is 67.2 and limit 140.8, so the distances tried are
  // 67.2, 90.7 and 122.5, all within the window's extra 136 pixels.
  const float rho0 = 1.05f * (r0 + m);
  const float limit = std::max(rho0, 2.2f * (static_cast<float>(g.M) + m));
  // Positions in the window raster.
  const int64_t ox = static_cast<int64_t>(g.rect.x0 - g.window.x0), oy = static_cast<int64_t>(g.rect.y0 - g.window.y0);
  const int64_t WW = static_cast<int64_t>(win.width), WH = static_cast<int64_t>(win.height);
  std::optional<SourceOffset> clean, dirty;
  float clean_score = 0, dirty_score = 0;
  for (int a = 0; a < 24; ++a) {
    const double angle = 2.0 * M_PI * a / 24.0;
    const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
    int count = 0;
    for (float rho = rho0; rho <= limit && count < 3; rho *= 1.35f) {
      const int64_t dx = static_cast<int64_t>(std::round(c * rho)), dy = static_cast<int64_t>(std::round(s * rho));
      uint64_t outside = 0;
      bool on_area = false, is_dirty = false;
      for (const CellXY& b : B) {
        const int64_t bx = static_cast<int64_t>(b.first) + dx, by = static_cast<int64_t>(b.second) + dy;
        if (bx >= 0 && by >= 0 && bx < static_cast<int64_t>(rw) && by < static_cast<int64_t>(rh) &&
            inside[static_cast<uint64_t>(by) * rw + static_cast<uint64_t>(bx)])
          on_area = true;
        const int64_t px = ox + bx, py = oy + by;
        if (px < 0 || py < 0 || px >= WW || py >= WH) {
          ++outside;
          continue;
        }
        const uint64_t ix = g.window.x0 + static_cast<uint64_t>(px), iy = g.window.y0 + static_cast<uint64_t>(py);
        if (!is_dirty && unrepaired_dust(map, iy * map.w + ix, label, g.cell, ix, iy, repaired)) is_dirty = true;
      }
      // Refuses an offset that would copy from the dust being healed, or that leaves the window
      // for more than a tenth of the samples. This comes before ++count, so a refused distance
      // does not use up one of the three tries.
      if (10 * outside > B.size() || on_area) continue;
      ++count;
      double sum = 0;
      uint64_t n = 0;
      for (const CellXY& s0 : A) {
        const int64_t px = ox + static_cast<int64_t>(s0.first), py = oy + static_cast<int64_t>(s0.second);
        const int64_t qx = px + dx, qy = py + dy;
        if (qx < 0 || qy < 0 || qx >= WW || qy >= WH) continue;
        const RgbaF32& p = win.pixel_at(static_cast<uint64_t>(px), static_cast<uint64_t>(py));
        const RgbaF32& q = win.pixel_at(static_cast<uint64_t>(qx), static_cast<uint64_t>(qy));
        for (int k = 0; k < 3; ++k) sum += static_cast<double>((p[k] - q[k]) * (p[k] - q[k]));
        ++n;
      }
      // With fewer than a third of the border samples compared, the score would say too little.
      if (n == 0 || 3 * n < A.size()) continue;
      // Each further distance costs 4 percent, a factor of 1.04, 1.08 or 1.12, so the nearer of
      // two similar sources wins.
      const float score = (1.0f + 0.04f * static_cast<float>(count)) * static_cast<float>(sum / static_cast<double>(n));
      auto& best = is_dirty ? dirty : clean;
      float& best_score = is_dirty ? dirty_score : clean_score;
      if (!best || score < best_score) {
        best = SourceOffset{dx, dy};
        best_score = score;
      }
    }
  }
  // A source without unrepaired dust is preferred whatever its score; the dirty one is only a
  // fallback.
  return clean ? clean : dirty;
}

// Heals one component's dust inside one cell. It builds the masks over g.rect, picks a source,
// smooths the border values, solves the fill from them and blends it into a copy of the window.
// The result goes to repaired, where the next cell's window finds it.
void repair_cell(std::span<const Rgb> pixels, const DustMap& map, float peak, const DustComponent& comp,
                 const CellGeometry& g, RepairedMap& repaired) {
  const uint64_t w = map.w;
  RasterRgbaF32 win = window_raster(pixels, w, g.window, repaired, peak);
  const uint64_t rw = g.rect.x1 - g.rect.x0, rh = g.rect.y1 - g.rect.y0, n = rw * rh;
  std::vector<float> weights(n, 0.0f);
  std::vector<uint8_t> inside(n, 0), excluded(n, 0), fixed(n, 0);
  bool any_outside = false;
  for (uint64_t j = 0; j < rh; ++j)
    for (uint64_t i = 0; i < rw; ++i) {
      const uint64_t x = g.rect.x0 + i, y = g.rect.y0 + j, idx = y * w + x, k = j * rw + i;
      const bool in_cell = x >= g.cell.x0 && x < g.cell.x1 && y >= g.cell.y0 && y < g.cell.y1;
      // Dust of this component outside the cell keeps weight 0 here, as its own cell's turn heals
      // it.
      if (in_cell && map.labels[idx] == comp.label) weights[k] = static_cast<float>(map.weights[idx]) / 255.0f;
      inside[k] = weights[k] > 0.001f ? 1 : 0;
      if (!inside[k]) {
        any_outside = true;
        // Dust still waiting for repair is neither healed now nor used as a border value, so its
        // colour does not bleed into the fill.
        excluded[k] = unrepaired_dust(map, idx, comp.label, g.cell, x, y, repaired) ? 1 : 0;
      }
    }
  std::optional<SourceOffset> source;
  // When dust fills the whole rectangle there are no surroundings to compare a source with.
  if (any_outside) source = search_source(win, g, inside, map, comp.label, repaired);
  // The rectangle in window coordinates: the image the heal steps read and write is the window.
  const PixelRect wr{g.rect.x0 - g.window.x0, g.rect.y0 - g.window.y0, g.rect.x1 - g.window.x0,
                     g.rect.y1 - g.window.y0};
  std::vector<Cell3> values(n, Cell3{0, 0, 0});
  heal_border_values(win, wr, inside, source, values);
  bool any_fixed = false;
  for (uint64_t k = 0; k < n; ++k) {
    fixed[k] = !inside[k] && !excluded[k] ? 1 : 0;
    any_fixed |= fixed[k] != 0;
  }
  // Neither a source nor a border to solve from (a scan no larger than one cell and its margin): there is
  // nothing to heal these pixels with, so they keep their own values.
  if (!any_fixed && !source) return;
  // Border cells take the median of the fixed values around them, so one odd pixel does not tint the fill.
  {
    // A copy, so each median reads the unfiltered values and not those replaced earlier in the
    // loop.
    const std::vector<Cell3> raw = values;
    std::vector<float> ch[3];
    for (uint64_t k = next_border_cell(fixed, rw, rh, 0, n); k < n; k = next_border_cell(fixed, rw, rh, k + 1, n)) {
      const int64_t cx = static_cast<int64_t>(k % rw), cy = static_cast<int64_t>(k / rw);
      for (auto& v : ch) v.clear();
      // Up to 5 x 5 cells, clipped at the rectangle's edges. With all 25 fixed, index 12 of each
      // sorted channel is taken; beside the dust fewer cells count.
      for (int64_t y = std::max<int64_t>(0, cy - 2); y <= std::min<int64_t>(static_cast<int64_t>(rh) - 1, cy + 2); ++y)
        for (int64_t x = std::max<int64_t>(0, cx - 2); x <= std::min<int64_t>(static_cast<int64_t>(rw) - 1, cx + 2); ++x) {
          const uint64_t q = static_cast<uint64_t>(y) * rw + static_cast<uint64_t>(x);
          if (!fixed[q]) continue;
          for (int c = 0; c < 3; ++c) ch[c].push_back(raw[q][c]);
        }
      for (int c = 0; c < 3; ++c) {
        std::sort(ch[c].begin(), ch[c].end());
        values[k][c] = ch[c][ch[c].size() / 2];
      }
    }
  }
  if (any_fixed) (void)solve_membrane(values, fixed, rw, rh);
  // A separate copy to write into, so the heal step reads source pixels from an unchanged win.
  RasterRgbaF32 healed = win;
  heal_apply_tiles(healed, win, wr, weights, inside, values, source, false);
  for (uint64_t y = g.cell.y0; y < g.cell.y1; ++y)
    for (uint64_t x = g.cell.x0; x < g.cell.x1; ++x) {
      const uint64_t k = (y - g.rect.y0) * rw + (x - g.rect.x0);
      if (!inside[k]) continue;
      const RgbaF32& p = healed.pixel_at(x - g.window.x0, y - g.window.y0);
      // Squares and scales back to undo encode: 0.5 becomes a quarter of the peak.
      repaired[static_cast<uint32_t>(y * w + x)] = {peak * p.r * p.r, peak * p.g * p.g, peak * p.b * p.b};
    }
}

}  // namespace

// Copies a part of the scan into an encoded raster, taking a pixel's repaired colour where there
// is one. The window must lie inside the image. Each loop step builds and stores its own tile, and
// repaired is only read meanwhile.
RasterRgbaF32 window_raster(std::span<const Rgb> pixels, uint64_t w, PixelRect window, const RepairedMap& repaired,
                            float peak) {
  const uint64_t ww = window.x1 - window.x0, wh = window.y1 - window.y0;
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(ww, wh, RgbaF32{0, 0, 0, 0});
  pool::parallel_for(r.tiles.size(), [&](size_t t) {
    if (job::is_cancelled()) return;
    const uint64_t tx = t % r.tiles_x, ty = t / r.tiles_x;
    Tile<RgbaF32> tile = Tile<RgbaF32>::filled(RgbaF32{0, 0, 0, 0});
    RgbaF32* out = tile.make_mut();
    // The min stops the last tiles at the window's size; their remaining pixels stay transparent
    // black.
    for (uint64_t y = ty << TILE_SHIFT; y < std::min(wh, (ty + 1) << TILE_SHIFT); ++y)
      for (uint64_t x = tx << TILE_SHIFT; x < std::min(ww, (tx + 1) << TILE_SHIFT); ++x) {
        const uint64_t idx = (window.y0 + y) * w + window.x0 + x;
        auto it = repaired.find(static_cast<uint32_t>(idx));
        const Rgb c = it != repaired.end() ? it->second : pixels[idx];
        out[RasterRgbaF32::element_index(x, y)] = {encode(c[0], peak), encode(c[1], peak), encode(c[2], peak), 1.0f};
      }
    r.set_tile(t, std::move(tile));
  });
  return r;
}

// Each component has its own RepairedMap, so the parallel steps share only read-only data. The
// cells of one component must stay sequential, row by row, because later ones build on earlier
// ones.
std::vector<Patch> repair_components(std::span<const Rgb> pixels, const DustMap& map, float peak) {
  std::vector<std::vector<Patch>> parts = pool::map_collect(map.components.size(), [&](size_t ci) {
    const DustComponent& comp = map.components[ci];
    RepairedMap repaired;
    for (uint64_t cy0 = comp.y0; cy0 < comp.y1; cy0 += CELL)
      for (uint64_t cx0 = comp.x0; cx0 < comp.x1; cx0 += CELL) {
        const uint64_t cx1 = std::min(comp.x1, cx0 + CELL), cy1 = std::min(comp.y1, cy0 + CELL);
        // The box of a slanting or curved defect contains cells it never touches; they are skipped
        // before a window is built for them.
        bool has = false;
        for (uint64_t y = cy0; y < cy1 && !has; ++y)
          for (uint64_t x = cx0; x < cx1; ++x)
            if (map.labels[y * map.w + x] == comp.label) {
              has = true;
              break;
            }
        if (!has) continue;
        repair_cell(pixels, map, peak, comp, geometry(cx0, cy0, cx1, cy1, map.w, map.h), repaired);
      }
    std::vector<Patch> out;
    out.reserve(repaired.size());
    for (const auto& [idx, rgb] : repaired) out.push_back({idx, rgb});
    return out;
  });
  std::vector<Patch> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<Patch> repair_scan(std::span<const Rgb> pixels, std::span<const uint16_t> infrared, uint64_t w,
                               uint64_t h) {
  std::vector<Patch> patches;
  run_in_dust_pool([&] {
    std::optional<Detection> found = detect(pixels, infrared, w, h);
    if (!found) return;
    const uint64_t n = w * h;
    // Takes the maximum per block of 65536 pixels, the last one shorter: n = 100000 gives two
    // blocks, the second of 34464. detect has already made sure that pixels holds n entries.
    std::vector<float> maxima = pool::map_collect((n + 65535) / 65536, [&](size_t b) {
      float m = 0.0f;
      for (uint64_t i = b * 65536; i < std::min(n, (b + 1) * 65536); ++i)
        for (float v : pixels[i]) m = std::max(m, v);
      return m;
    });
    float peak = 0.0f;
    for (float m : maxima) peak = std::max(peak, m);
    // Keeps encode from dividing by zero on an entirely black scan.
    peak = std::max(0.000001f, peak);
    patches = repair_components(pixels, found->map, peak);
    // The order by index does not depend on how the maps iterate. A pixel has one label and so one
    // component, which means no index occurs twice.
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.index < b.index; });
  });
  return patches;
}

}  // namespace dust
