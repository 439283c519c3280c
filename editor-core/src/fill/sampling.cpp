/*
 * Builds and edits the 16-bit planes that mark where content-aware fill may sample. The automatic
 * path finds the hole's bounds, measures its thickness with one distance grid, derives a band
 * width from that, then marks the pixels outside the hole that a second grid puts within that
 * width. Painted strokes are stamped as discs over an existing plane. Both paths write through
 * rebuild_tiles, whose callback gets a position and the old sample. Rectangles are half-open: x1
 * and y1 lie one past the last pixel.
 */
#include "fill/sampling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "heal/polyline.h"
#include "raster/pool.h"

namespace fill {

namespace {

constexpr float DIAG = 1.4142135f;

// The coordinates are unsigned, so the low edges are compared before subtracting: x0 = 3 with m =
// 5 gives 0 instead of wrapping to a huge value.
PixelRect grow_clip(const PixelRect& b, uint64_t m, uint64_t w, uint64_t h) {
  return {b.x0 > m ? b.x0 - m : 0, b.y0 > m ? b.y0 - m : 0, std::min(b.x1 + m, w), std::min(b.y1 + m, h)};
}

// The grid of a rectangle of the plane: 1 where pick(sample) holds.
template <class Pick>
std::vector<uint8_t> grid_of(const RasterU16& plane, const PixelRect& r, Pick&& pick) {
  // The grid is packed to the rectangle, so a reader must subtract r.x0 and r.y0 and use this
  // width as the stride.
  const uint64_t w = r.x1 - r.x0;
  std::vector<uint8_t> g(w * (r.y1 - r.y0));
  for (uint64_t y = r.y0; y < r.y1; ++y)
    for (uint64_t x = r.x0; x < r.x1; ++x) g[(y - r.y0) * w + (x - r.x0)] = pick(plane.pixel_at(x, y)) ? 1 : 0;
  return g;
}

// Rebuilds every tile that meets the rectangle in parallel with value(x, y, old) inside it; the rest stay.
template <class Value>
void rebuild_tiles(RasterU16& plane, const PixelRect& r, Value&& value) {
  const std::vector<size_t> tiles = plane.tiles_in_rect(r);
  std::vector<Tile<uint16_t>> fresh(tiles.size());
  pool::parallel_for(tiles.size(), [&](size_t k) {
    const size_t t = tiles[k];
    const uint64_t tx = t % plane.tiles_x, ty = t / plane.tiles_x;
    Tile<uint16_t> tile = plane.tiles[t];
    uint16_t* d = tile.make_mut();
    // The loops cover just the overlap of tile and rectangle, so the tile's samples outside r keep
    // their old values.
    const uint64_t x0 = std::max(tx * TILE_SIDE, r.x0), x1 = std::min(tx * TILE_SIDE + TILE_SIDE, r.x1);
    const uint64_t y0 = std::max(ty * TILE_SIDE, r.y0), y1 = std::min(ty * TILE_SIDE + TILE_SIDE, r.y1);
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        uint16_t& s = d[RasterU16::element_index(x, y)];
        s = value(x, y, s);
      }
    fresh[k] = std::move(tile);
  });
  // Tiles are installed after the parallel loop, on the calling thread, because the tasks read
  // plane.tiles while they run.
  for (size_t k = 0; k < tiles.size(); ++k) plane.set_tile(tiles[k], std::move(fresh[k]));
  share_uniform_tiles(plane);
}

}  // namespace

// Any non-zero sample counts, however faint. A lone sample at (5, 7) gives {5, 7, 6, 8}; a plane
// of zeros gives nothing. Edge tiles are cut to the plane's width and height, so padding beyond
// the picture is not read.
std::optional<PixelRect> mask_bounds(const RasterU16& plane) {
  std::optional<PixelRect> b;
  for (uint64_t ty = 0; ty < plane.tiles_y; ++ty)
    for (uint64_t tx = 0; tx < plane.tiles_x; ++tx) {
      const uint16_t* d = plane.tiles[ty * plane.tiles_x + tx].data();
      const uint64_t x1 = std::min(tx * TILE_SIDE + TILE_SIDE, plane.width);
      const uint64_t y1 = std::min(ty * TILE_SIDE + TILE_SIDE, plane.height);
      for (uint64_t y = ty * TILE_SIDE; y < y1; ++y)
        for (uint64_t x = tx * TILE_SIDE; x < x1; ++x) {
          if (d[RasterU16::element_index(x, y)] == 0) continue;
          if (!b) b = PixelRect{x, y, x + 1, y + 1};
          b->x0 = std::min(b->x0, x), b->y0 = std::min(b->y0, y);
          b->x1 = std::max(b->x1, x + 1), b->y1 = std::max(b->y1, y + 1);
        }
    }
  return b;
}

// Two sweeps carry distances across the grid, the first from the top left, the second from the
// bottom right. For the single row 0 0 1 0 the first leaves FMAX FMAX 0 1 and the second turns it
// into 2 1 0 1.
std::vector<float> chamfer_distance(const std::vector<uint8_t>& grid, uint64_t w, uint64_t h) {
  std::vector<float> d(w * h);
  for (size_t i = 0; i < d.size(); ++i) d[i] = grid[i] ? 0.0f : FMAX;
  if (w == 0 || h == 0) return d;
  // Caps sums at FMAX, so a cell that nothing has reached keeps the exact value callers compare
  // with.
  auto lim = [](float v) { return std::min(v, FMAX); };
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      float& c = d[y * w + x];
      if (x > 0) c = std::min(c, lim(d[y * w + x - 1] + 1.0f));
      if (y > 0) {
        c = std::min(c, lim(d[(y - 1) * w + x] + 1.0f));
        if (x > 0) c = std::min(c, lim(d[(y - 1) * w + x - 1] + DIAG));
        if (x + 1 < w) c = std::min(c, lim(d[(y - 1) * w + x + 1] + DIAG));
      }
    }
  // The reverse order matters: the right and lower neighbours must already hold this sweep's
  // results when a cell reads them.
  for (uint64_t y = h; y-- > 0;)
    for (uint64_t x = w; x-- > 0;) {
      float& c = d[y * w + x];
      if (x + 1 < w) c = std::min(c, lim(d[y * w + x + 1] + 1.0f));
      if (y + 1 < h) {
        c = std::min(c, lim(d[(y + 1) * w + x] + 1.0f));
        if (x + 1 < w) c = std::min(c, lim(d[(y + 1) * w + x + 1] + DIAG));
        if (x > 0) c = std::min(c, lim(d[(y + 1) * w + x - 1] + DIAG));
      }
    }
  return d;
}

namespace {

// Whether any sample of the rectangle is 0, read row by row in parallel.
bool has_zero(const RasterU16& plane, const PixelRect& r) {
  // The flag is just a hint to stop early, so relaxed order is enough; the answer is read after
  // the parallel loop has ended.
  std::atomic<bool> found{false};
  pool::parallel_for(r.y1 - r.y0, [&](size_t j) {
    if (found.load(std::memory_order_relaxed)) return;
    for (uint64_t x = r.x0; x < r.x1; ++x)
      if (plane.pixel_at(x, r.y0 + j) == 0) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
  });
  return found.load();
}

std::optional<RasterU16> sampling_band(const RasterU16& hole, float s) {
  RasterU16 out = RasterU16::new_constant_plane(hole.width, hole.height, 0);
  const std::optional<PixelRect> b = mask_bounds(hole);
  if (!b) return out;
  // One extra pixel around the bounds supplies the outside pixels that distances are measured to.
  // Where the hole touches the document's edge there is no such ring, so that edge does not count
  // as outside.
  const PixelRect box = grow_clip(*b, 1, hole.width, hole.height);
  // Distances are measured to the pixels outside the hole; a box without one (a Select All) has none, and its
  // grids, as large as the picture, are not made.
  float maxdist = 0.0f;
  if (has_zero(hole, box)) {
    const std::vector<float> inner =
        chamfer_distance(grid_of(hole, box, [](uint16_t v) { return v == 0; }), box.x1 - box.x0, box.y1 - box.y0);
    for (float v : inner)
      if (v < FMAX) maxdist = std::max(maxdist, v);
  }
  // A hole of 40 by 20 pixels away from the edges, at s = 1, has maxdist 10 and L 40. The inner
  // maximum is max(30, 10) = 30, so the width is 8 + 30 = 38, which lies between the limits 24 and
  // 3000.
  const float L = static_cast<float>(std::max(b->x1 - b->x0, b->y1 - b->y0));
  const float bw = std::max(std::min(std::max(8.0f * s + std::max(3.0f * maxdist, L / 4.0f), 24.0f * s), 3000.0f * s),
                            2.0f);
  // Rounded up so the rectangle holds all pixels within bw; a chamfer distance is never shorter
  // than the offset along either axis.
  const uint64_t M = static_cast<uint64_t>(std::ceil(bw));
  const PixelRect band = grow_clip(*b, M, hole.width, hole.height);
  if (!has_zero(hole, band)) return out;  // no pixel of the band lies outside the hole
  const uint64_t bw_px = band.x1 - band.x0;
  const std::vector<float> d =
      chamfer_distance(grid_of(hole, band, [](uint16_t v) { return v != 0; }), bw_px, band.y1 - band.y0);
  rebuild_tiles(out, band, [&](uint64_t x, uint64_t y, uint16_t) -> uint16_t {
    const float v = d[(y - band.y0) * bw_px + (x - band.x0)];
    // Distance 0 is the hole itself, soft edge included, and stays 0 in the band.
    return (v > 0.0f && v <= bw) ? 65535 : 0;
  });
  return out;
}

}  // namespace

std::optional<RasterU16> auto_sampling_area(const RasterU16& hole, float s) {
  // Written as a negated comparison so that NaN fails it too; infinity is caught by the second
  // test.
  if (!(s >= 0.0f) || !std::isfinite(s)) return std::nullopt;
  try {
    return sampling_band(hole, s);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the band's distance grids did not fit in memory
  }
}

void paint_sampling_strokes(RasterU16& plane, const std::vector<SamplingStroke>& strokes, float s) {
  for (const SamplingStroke& st : strokes) {
    if (st.points.empty()) continue;
    // The floor of half a pixel keeps small strokes alive at low scales: radius 10 at s = 0.01
    // becomes 0.5, not 0.1. A NaN radius passes through std::max as its first argument and is
    // dropped by the next test.
    const float R = std::max(st.radius * s, 0.5f);
    if (!std::isfinite(R)) continue;
    std::vector<std::array<float, 2>> pts;
    pts.reserve(st.points.size());
    bool finite = true;
    for (const auto& p : st.points) {
      pts.push_back({p[0] * s, p[1] * s});
      finite = finite && std::isfinite(pts.back()[0]) && std::isfinite(pts.back()[1]);
    }
    if (!finite) continue;  // a point that is not a number has no place on the plane
    // Centres are spaced at 0.3 of the radius, so neighbouring discs overlap into a continuous
    // stroke: R = 10 asks for a step of 3. The bounds below start from dabs[0], so at least one
    // centre must come back.
    const std::vector<std::array<float, 2>> dabs = resample_polyline(pts, std::max(0.3f * R, 0.5f));
    float mnx = dabs[0][0], mxx = mnx, mny = dabs[0][1], mxy = mny;
    for (const auto& c : dabs) {
      mnx = std::min(mnx, c[0]), mxx = std::max(mxx, c[0]);
      mny = std::min(mny, c[1]), mxy = std::max(mxy, c[1]);
    }
    const double fx0 = std::floor(double(mnx) - R), fy0 = std::floor(double(mny) - R);
    const double fx1 = std::ceil(double(mxx) + R), fy1 = std::ceil(double(mxy) + R);
    PixelRect r;
    // Clamped as doubles before the cast, because converting a negative or too large value to
    // uint64_t is undefined. A stroke wholly off the plane collapses to an empty rectangle.
    r.x0 = fx0 <= 0 ? 0 : static_cast<uint64_t>(std::min(fx0, double(plane.width)));
    r.y0 = fy0 <= 0 ? 0 : static_cast<uint64_t>(std::min(fy0, double(plane.height)));
    r.x1 = fx1 <= 0 ? 0 : static_cast<uint64_t>(std::min(fx1, double(plane.width)));
    r.y1 = fy1 <= 0 ? 0 : static_cast<uint64_t>(std::min(fy1, double(plane.height)));
    if (r.empty()) continue;
    const uint16_t value = st.take_away ? 0 : 65535;
    const float R2 = R * R;
    rebuild_tiles(plane, r, [&](uint64_t x, uint64_t y, uint16_t old) -> uint16_t {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      // Pixels are tested at their centres and one covering disc is enough, so overlaps do not add
      // up. The old sample survives where no disc reaches, which lets a later stroke override an
      // earlier one.
      for (const auto& c : dabs) {
        const float dx = px - c[0], dy = py - c[1];
        if (dx * dx + dy * dy <= R2) return value;
      }
      return old;
    });
  }
}

}  // namespace fill
