/*
 * Softens the edge of a painted shape by a feather width and merges the result into a coverage
 * plane. paint_feather rasterises the inner shape without its inversion, feather_band works out
 * softened coverage for the tiles close enough to an edge to change, and paint_feather_tiles
 * combines that coverage with the target, falling back to the inner plane where a tile has no
 * band. Narrow feathers are filtered per tile in overlapping windows, wide ones once on a reduced
 * grid that is interpolated back. Inversions are applied last, pixel by pixel, so the filter works
 * on the plain shape.
 */
#include "selection/feather.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "base/numeric.h"
#include "filters/filters.h"
#include "selection/matting_planes.h"

namespace {

// How far an edge's influence reaches across tiles. An Inward band still moves pixels up to w / 2 + 1 plus the
// blur's tail inside the edge, so it reaches as far as an Outward one (else tiles keep hard edges: seams).
float reach_factor(FeatherSide side) { return side == FeatherSide::Centered ? 0.75f : 1.25f; }

// Outward takes the larger value, so it can only add coverage, and the default case takes the
// smaller, so it can only remove it. Centered replaces the value outright, which is why
// feather_plane may blur that case in place.
float combine_band(float v, float b, FeatherSide side) {
  switch (side) {
    case FeatherSide::Outward:
      return b > v ? b : v;  // a NaN band keeps v
    case FeatherSide::Centered:
      return b;
    default:
      return b < v ? b : v;
  }
}

// Turns a float coordinate into a pixel index within 0..limit. The conversion saturates, so a
// coordinate far past the plane ends at the limit instead of overflowing the integer cast.
uint64_t clipped_index(float v, uint64_t limit) {
  const uint64_t i = sat_u64(static_cast<double>(v));
  return i < limit ? i : limit;
}

// Pixels of the plane that tile t holds along one axis, used for columns as well as rows. A side
// of TILE_SIDE + 10 gives TILE_SIDE for tile 0, 10 for tile 1 and 0 for tile 2; the comparison
// comes first because the unsigned subtraction would wrap.
uint64_t rows_in(uint64_t side, uint64_t t) {
  return side > t * TILE_SIDE ? std::min<uint64_t>(TILE_SIDE, side - t * TILE_SIDE) : 0;
}

// Float buffers handed between tasks of one pass; taking an empty shelf gives a new buffer.
class BufferShelf {
 public:
  // The buffer is moved out under the lock, so one task owns it until give. It keeps the size and
  // contents of its last use, so the taker must resize it and overwrite every value it reads.
  std::vector<float> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return {};
    std::vector<float> b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void give(std::vector<float> b) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(b));
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<float>> free_;
};

// Coverage of row y's columns [x0, x1) read straight from the tiles they lie in, as floats.
void read_coverage_span(const RasterU16& p, uint64_t y, uint64_t x0, uint64_t x1, float* out) {
  // Offset of row y inside its tile; it is the same for every tile the span crosses, so only the
  // tile pointer changes along the way.
  const size_t base = static_cast<size_t>((y & TILE_MASK) << TILE_SHIFT);
  const Tile<uint16_t>* row = p.tiles.data() + (y >> TILE_SHIFT) * p.tiles_x;
  for (uint64_t x = x0; x < x1;) {
    // Setting the low bits of x gives the last column of its tile, so end is where the next tile
    // starts or where the span stops, whichever is first.
    const uint64_t end = std::min(x1, (x | TILE_MASK) + 1);
    const uint16_t* src = row[x >> TILE_SHIFT].data() + base + (x & TILE_MASK);
    for (uint64_t k = 0; k < end - x; ++k) out[k] = unorm16(src[k]);
    out += end - x;
    x = end;
  }
}

// The enclosing box of a tile's edge pixels: neither 0 nor 65535, or unlike the left or upper neighbour.
std::optional<PixelRect> tile_edge_box(const RasterU16& p, uint64_t tx, uint64_t ty) {
  // The box is half-open and in plane coordinates. A step between two tiles is recorded only by
  // the right or lower one; the tile on the other side is still found because tile_near_band
  // widens each box by the reach.
  const uint64_t x0 = tx * TILE_SIDE, y0 = ty * TILE_SIDE;
  const uint64_t cols = rows_in(p.width, tx), rows = rows_in(p.height, ty);
  if (cols == 0 || rows == 0) return std::nullopt;
  const uint16_t* t = p.tiles[ty * p.tiles_x + tx].data();
  const uint16_t g = t[0];
  // Shortcut for the common flat tile: all 0 or all 65535, with the same value along the left and
  // upper borders, has no edge. A flat tile of an in-between value doesn't qualify, since each of
  // its pixels counts as an edge.
  bool quick = g == 0 || g == 65535;
  for (uint64_t r = 0; quick && r < rows; ++r)
    for (uint64_t c = 0; c < cols; ++c)
      if (t[r * TILE_SIDE + c] != g) {
        quick = false;
        break;
      }
  if (quick && tx > 0)
    for (uint64_t r = 0; quick && r < rows; ++r) quick = p.pixel_at(x0 - 1, y0 + r) == g;
  if (quick && ty > 0)
    for (uint64_t c = 0; quick && c < cols; ++c) quick = p.pixel_at(x0 + c, y0 - 1) == g;
  if (quick) return std::nullopt;
  uint64_t bx0 = UINT64_MAX, by0 = UINT64_MAX, bx1 = 0, by1 = 0;
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t c = 0; c < cols; ++c) {
      const uint64_t x = x0 + c, y = y0 + r;
      const uint16_t v = t[r * TILE_SIDE + c];
      // Neighbours inside the tile are read from it; only the first column and row look across.
      const uint16_t left = c > 0 ? t[r * TILE_SIDE + c - 1] : (x > 0 ? p.pixel_at(x - 1, y) : v);
      const uint16_t up = r > 0 ? t[(r - 1) * TILE_SIDE + c] : (y > 0 ? p.pixel_at(x, y - 1) : v);
      const bool edge = (v != 0 && v != 65535) || left != v || up != v;
      if (!edge) continue;
      bx0 = std::min(bx0, x), by0 = std::min(by0, y);
      bx1 = std::max(bx1, x + 1), by1 = std::max(by1, y + 1);
    }
  // The minimum was never lowered, so the full scan met no edge pixel.
  if (bx0 == UINT64_MAX) return std::nullopt;
  return PixelRect{bx0, by0, bx1, by1};
}

// True when an edge box, grown by C pixels on each side, overlaps tile (tx, ty). Only boxes up to
// tm tiles away are looked at, and the lower bounds are compared before subtracting so that they
// stop at 0 instead of wrapping.
bool tile_near_band(const std::vector<std::optional<PixelRect>>& boxes, uint64_t tiles_x, uint64_t tiles_y,
                    uint64_t tx, uint64_t ty, uint64_t C, uint64_t tm) {
  const uint64_t uy0 = ty > tm ? ty - tm : 0, uy1 = std::min(tiles_y - 1, ty + tm);
  const uint64_t ux0 = tx > tm ? tx - tm : 0, ux1 = std::min(tiles_x - 1, tx + tm);
  const uint64_t px0 = tx * TILE_SIDE, py0 = ty * TILE_SIDE;
  for (uint64_t uy = uy0; uy <= uy1; ++uy)
    for (uint64_t ux = ux0; ux <= ux1; ++ux) {
      const std::optional<PixelRect>& e = boxes[uy * tiles_x + ux];
      if (!e) continue;
      const uint64_t ax = std::max(e->x0 > C ? e->x0 - C : 0, px0), bx = std::min(px0 + TILE_SIDE, e->x1 + C);
      const uint64_t ay = std::max(e->y0 > C ? e->y0 - C : 0, py0), by = std::min(py0 + TILE_SIDE, e->y1 + C);
      if (ax < bx && ay < by) return true;
    }
  return false;
}

}  // namespace

// Side in pixels of the blocks averaged into one grid cell, from 1 to 32. A width of 31 gives 1
// (full resolution), 100 gives 6, and 512 or more gives 32. Below that cap the width measured in
// cells stays at 16 or more, so the ramp is still finely sampled.
uint64_t feather_reduction(float w) {
  const uint64_t K = sat_u64(static_cast<double>(std::floor(w / 16.0f)));
  return K == 0 ? 1 : std::min<uint64_t>(K, 32);
}

// Returns the bare band, not yet merged with the input; combine_band does that. Centered blurs the
// values themselves. The other sides threshold at one half, build a one-cell ramp half a width
// from the edge and blur it by w / 4. Too few values give an empty result.
std::vector<float> feather_filter(std::span<const float> values, uint64_t gw, uint64_t gh, float w,
                                  FeatherSide side) {
  const size_t n = static_cast<size_t>(gw * gh);
  if (values.size() < n) return {};
  // Widths far past the grid are taken as four times its size: the ramp already covers every cell, and the
  // blur would otherwise walk box radii of billions of cells.
  w = std::fmin(w, 4.0f * static_cast<float>(gw + gh) + 64.0f);
  std::vector<float> b;
  if (side == FeatherSide::Centered) {
    b.assign(values.begin(), values.begin() + static_cast<ptrdiff_t>(n));
  } else {
    b.resize(n);
    const bool outward = side == FeatherSide::Outward;
    // Bytes rather than vector<bool>, whose packed bits would be shared between chunks written in
    // parallel.
    std::vector<uint8_t> mask(n);
    pool::parallel_for_chunks(n, 4096, [&](size_t s, size_t e) {
      for (size_t i = s; i < e; ++i) mask[i] = outward ? values[i] >= 0.5f : values[i] < 0.5f;
    });
    bool any = false;
    for (uint8_t m : mask) any = any || m;
    // With no cell to measure distances from, the band is the constant that changes nothing in
    // combine_band: 0 under the larger-of rule, 1 under the smaller-of rule.
    if (!any) {
      std::fill(b.begin(), b.end(), outward ? 0.0f : 1.0f);
      return b;
    }
    const std::vector<float> d = distance_transform(mask, static_cast<size_t>(gw), static_cast<size_t>(gh));
    const float half = w / 2.0f;
    pool::parallel_for_chunks(n, 4096, [&](size_t s, size_t e) {
      // With w = 16, half is 8. Outward gives 1 up to distance 8 from the shape, 0.5 at 8.5 and 0
      // from 9; inward, measured from the outside, gives 0 up to 8 and 1 from 9.
      for (size_t i = s; i < e; ++i) b[i] = clamp01(outward ? half + 1.0f - d[i] : d[i] - half);
    });
  }
  gaussian_blur_plane(b, static_cast<size_t>(gw), static_cast<size_t>(gh), w / 4.0f);
  return b;
}

void feather_plane(std::span<float> values, uint64_t gw, uint64_t gh, float w, FeatherSide side) {
  // Written as !(w >= 0.5) so that a NaN width also leaves the values alone. The size test divides
  // because gw * gh could overflow.
  if (gw == 0 || gh == 0 || !(w >= 0.5f) || values.size() / gw < gh) return;
  if (side == FeatherSide::Centered) {
    // The centred band is the blurred values themselves and replaces them: blurred in place, no copy.
    w = std::fmin(w, 4.0f * static_cast<float>(gw + gh) + 64.0f);
    gaussian_blur_plane(values.first(static_cast<size_t>(gw * gh)), static_cast<size_t>(gw), static_cast<size_t>(gh),
                        w / 4.0f);
    return;
  }
  const std::vector<float> band = feather_filter(values, gw, gh, w, side);
  pool::parallel_for_chunks(band.size(), 4096, [&](size_t s, size_t e) {
    for (size_t i = s; i < e; ++i) values[i] = combine_band(values[i], band[i], side);
  });
}

// Each block holds finished coverage, already merged with the inner plane, so the painter uses it
// in place of that plane. Slot -1 marks a tile out of reach of every edge, whose inner coverage
// stands as it is.
BandTiles feather_band(const RasterU16& inner, PixelRect rect, float w, FeatherSide side) {
  const uint64_t W = inner.width, H = inner.height;
  BandTiles out;
  out.tiles_x = inner.tiles_x;
  out.slot.assign(inner.tiles.size(), -1);
  const uint64_t tiles_x = inner.tiles_x, tiles_y = inner.tiles_y;
  std::vector<std::optional<PixelRect>> boxes(inner.tiles.size());
  pool::parallel_for(boxes.size(),
                     [&](size_t i) { boxes[i] = tile_edge_box(inner, i % tiles_x, i / tiles_x); });
  // A reach past the whole plane finds nothing more; capping it keeps the index sums below overflow.
  const uint64_t C = std::min<uint64_t>(sat_u64(static_cast<double>(std::ceil(reach_factor(side) * w + 2.0f))),
                                        W + H + TILE_SIDE);
  // Rounded up so that no tile is missed: a tile tm + 1 away has tm whole tiles in between, at
  // least C pixels, and a box grown by C can't reach across them.
  const uint64_t tm = C / TILE_SIDE + (C % TILE_SIDE != 0 ? 1 : 0);
  std::vector<uint8_t> near(boxes.size());
  pool::parallel_for(near.size(), [&](size_t i) {
    near[i] = tile_near_band(boxes, tiles_x, tiles_y, i % tiles_x, i / tiles_x, C, tm) ? 1 : 0;
  });
  const uint64_t K = feather_reduction(w);
  int64_t blocks = 0;
  // Blocks are numbered in sequence before the parallel passes, so each task writes only its own
  // stretch of samples.
  for (size_t i = 0; i < near.size(); ++i)
    if (near[i]) out.slot[i] = blocks++;
  out.samples.resize(static_cast<size_t>(blocks) * TILE_SAMPLES);  // left unset: each block is written whole
  auto block = [&](size_t i) {
    float* t = out.samples.data() + static_cast<size_t>(out.slot[i]) * TILE_SAMPLES;
    const uint64_t cols = rows_in(W, i % tiles_x), rows = rows_in(H, i / tiles_x);
    if (cols < TILE_SIDE || rows < TILE_SIDE) std::fill(t, t + TILE_SAMPLES, 0.0f);  // 0 beyond the plane
    return t;
  };

  if (!rect.empty() && K > 1) {
    // Rounded up to cover the whole rect: 10 pixels with K = 4 give 3 cells of 4, 4 and 2 pixels.
    // The average below therefore divides by the pixels a cell really holds, or the last cells
    // would come out too faint.
    const uint64_t gw = (rect.x1 - rect.x0 + K - 1) / K, gh = (rect.y1 - rect.y0 + K - 1) / K;
    std::vector<float> grid(static_cast<size_t>(gw * gh));
    pool::parallel_for(static_cast<size_t>(gh), [&](size_t cy) {
      const uint64_t ys = rect.y0 + cy * K, ye = std::min(ys + K, rect.y1);
      std::vector<uint16_t> row(static_cast<size_t>(W));
      std::vector<double> sums(static_cast<size_t>(gw), 0.0);
      for (uint64_t y = ys; y < ye; ++y) {
        inner.read_row(y, row.data());
        for (uint64_t x = rect.x0; x < rect.x1; ++x) sums[(x - rect.x0) / K] += unorm16(row[x]);
      }
      for (uint64_t cx = 0; cx < gw; ++cx) {
        const uint64_t xs = rect.x0 + cx * K, xe = std::min(xs + K, rect.x1);
        grid[cy * gw + cx] = static_cast<float>(sums[cx] / static_cast<double>((ye - ys) * (xe - xs)));
      }
    });
    // The width is given in cells: 100 pixels at K = 6 become about 16.7.
    const std::vector<float> g = feather_filter(grid, gw, gh, w / static_cast<float>(K), side);
    const float Kf = static_cast<float>(K);
    pool::parallel_for(out.slot.size(), [&](size_t i) {
      if (!near[i]) return;
      const uint64_t tx = i % tiles_x, ty = i / tiles_x;
      float* t = block(i);
      std::vector<float> row(static_cast<size_t>(gw));
      const uint64_t rows = rows_in(H, ty), cols = rows_in(W, tx);
      const uint16_t* in = inner.tiles[i].data();
      // Each column's grid cells and weight depend on x alone: worked out once per tile, and only the grid
      // columns the tile reads are interpolated down each row.
      struct Column {
        uint64_t j, j2;
        float f;
        bool inside;
      };
      std::vector<Column> colw(static_cast<size_t>(cols));
      uint64_t jlo = gw, jhi = 0;
      for (uint64_t c = 0; c < cols; ++c) {
        const uint64_t x = tx * TILE_SIDE + c;
        Column& cw = colw[c];
        cw.inside = x >= rect.x0 && x < rect.x1;
        if (!cw.inside) continue;
        // Measures x in cells from the centre of the first one. With K = 4, the pixel at offset 5
        // gives 5.5 / 4 - 0.5 = 0.875, so cell 1 weighs 0.875 and cell 0 the rest. Pixels outside
        // the outermost centres are clamped to the end cell.
        float gx = (static_cast<float>(x - rect.x0) + 0.5f) / Kf - 0.5f;
        gx = std::fmin(std::fmax(gx, 0.0f), static_cast<float>(gw - 1));
        cw.j = static_cast<uint64_t>(std::floor(gx)), cw.j2 = std::min(cw.j + 1, gw - 1);
        cw.f = gx - static_cast<float>(cw.j);
        jlo = std::min(jlo, cw.j), jhi = std::max(jhi, cw.j2 + 1);
      }
      for (uint64_t r = 0; r < rows; ++r) {
        const uint64_t y = ty * TILE_SIDE + r;
        const uint16_t* src = in + r * TILE_SIDE;
        float* dst = t + r * TILE_SIDE;
        // Outside the rect there is no grid to read, so the inner coverage is copied; the block
        // must still be filled because its samples start unset.
        if (!(y >= rect.y0 && y < rect.y1)) {
          for (uint64_t c = 0; c < cols; ++c) dst[c] = unorm16(src[c]);
          continue;
        }
        float gy = (static_cast<float>(y - rect.y0) + 0.5f) / Kf - 0.5f;
        gy = std::fmin(std::fmax(gy, 0.0f), static_cast<float>(gh - 1));
        const uint64_t a = static_cast<uint64_t>(std::floor(gy)), a2 = std::min(a + 1, gh - 1);
        const float f = gy - static_cast<float>(a);
        // Interpolates between grid rows first and columns after. If no column of the tile lies in
        // the rect, jlo stays above jhi and nothing is read.
        for (uint64_t c = jlo; c < jhi; ++c) row[c] = g[a * gw + c] + (g[a2 * gw + c] - g[a * gw + c]) * f;
        for (uint64_t c = 0; c < cols; ++c) {
          const Column& cw = colw[c];
          float v = unorm16(src[c]);
          if (cw.inside) v = combine_band(v, row[cw.j] + (row[cw.j2] - row[cw.j]) * cw.f, side);
          dst[c] = v;
        }
      }
    });
    return out;
  }

  BufferShelf windows;
  pool::parallel_for(out.slot.size(), [&](size_t i) {
    if (!near[i]) return;
    const uint64_t tx = i % tiles_x, ty = i / tiles_x;
    const uint64_t px = tx * TILE_SIDE, py = ty * TILE_SIDE;
    // The window is the tile plus C pixels on each side, cut at the plane. Without that margin the
    // filter would miss edges in neighbouring tiles and leave seams at tile borders.
    const uint64_t wx0 = px > C ? px - C : 0, wy0 = py > C ? py - C : 0;
    const uint64_t wx1 = std::min(W, px + TILE_SIDE + C), wy1 = std::min(H, py + TILE_SIDE + C);
    if (wx0 >= wx1 || wy0 >= wy1) {
      out.slot[i] = -1;  // no window: the inner plane applies
      return;
    }
    const uint64_t ww = wx1 - wx0, wh = wy1 - wy0;
    // Windows are taken from a shelf and put back: fresh pages for every window cost more than its own work.
    // (Not thread_local: a pool thread waiting inside the blur may start another tile.)
    std::vector<float> win = windows.take();
    win.resize(static_cast<size_t>(ww * wh));
    for (uint64_t y = wy0; y < wy1; ++y) read_coverage_span(inner, y, wx0, wx1, win.data() + (y - wy0) * ww);
    feather_plane(std::span<float>(win.data(), static_cast<size_t>(ww * wh)), ww, wh, w, side);
    float* t = block(i);
    const uint64_t rows = rows_in(H, ty), cols = rows_in(W, tx);
    for (uint64_t r = 0; r < rows; ++r)
      std::copy_n(win.data() + (py + r - wy0) * ww + (px - wx0), cols, t + r * TILE_SIDE);
    windows.give(std::move(win));
  });
  return out;
}

// Works out the new content of each tile the region touches without changing the target. Coverage
// is the band's, else the inner plane's, and 0 outside rect; the two inversions follow, and cancel
// when both are set. Tiles outside the region keep a default result.
std::vector<TileResult> paint_feather_tiles(const RasterU16& target, PixelRect region, PixelRect rect,
                                            const BandTiles& band, const RasterU16& inner, bool inner_inverted,
                                            bool feather_inverted, bool subtract) {
  std::vector<TileResult> results(target.tiles.size());
  region.x1 = std::min(region.x1, target.width);
  region.y1 = std::min(region.y1, target.height);
  if (region.empty()) return results;
  const std::vector<size_t> touched = target.tiles_in_rect(region);
  pool::parallel_for(touched.size(), [&](size_t k) {
    const size_t i = touched[k];
    const uint64_t px = (i % target.tiles_x) * TILE_SIDE, py = (i / target.tiles_x) * TILE_SIDE;
    const float* bt = band.tile(i);
    const uint16_t* in = inner.tiles[i].data();  // the same size, so the same tile grid
    const uint64_t xs = std::max(region.x0, px), xe = std::min(region.x1, px + TILE_SIDE);
    const uint64_t ys = std::max(region.y0, py), ye = std::min(region.y1, py + TILE_SIDE);
    const PixelRect whole{px, py, px + TILE_SIDE, py + TILE_SIDE};
    const bool in_rect = rect.x0 <= px && rect.y0 <= py && rect.x1 >= whole.x1 && rect.y1 >= whole.y1;
    const bool off_rect = rect.x1 <= px || rect.y1 <= py || rect.x0 >= whole.x1 || rect.y0 >= whole.y1;
    // The shortcut needs a tile that lies wholly in the plane and the region and entirely inside
    // or outside rect; otherwise its pixels could need different coverages or have to keep their
    // old values.
    if (!bt && whole.x1 <= target.width && whole.y1 <= target.height && xs == px && ys == py && xe == whole.x1 &&
        ye == whole.y1 && (in_rect || off_rect)) {
      // One coverage over a uniform tile: the pixel-by-pixel merge would give one value everywhere.
      const std::optional<uint16_t> old = uniform_tile_value(target.tiles[i].data());
      const std::optional<uint16_t> iv = in_rect ? uniform_tile_value(in) : std::optional<uint16_t>(0);
      if (old && iv) {
        float s = in_rect ? unorm16(*iv) : 0.0f;
        if (inner_inverted) s = 1.0f - s;
        if (feather_inverted) s = 1.0f - s;
        results[i].kind = TileResult::Kind::Uniform;
        results[i].value = combine_sample(*old, s, subtract);
        return;
      }
    }
    // Starts from a copy of the old tile, so pixels outside the region keep their values.
    Tile<uint16_t> t = Tile<uint16_t>::copy_of(target.tiles[i].data());
    uint16_t* buf = t.make_mut();
    for (uint64_t y = ys; y < ye; ++y)
      for (uint64_t x = xs; x < xe; ++x) {
        const size_t e = static_cast<size_t>((y - py) * TILE_SIDE + (x - px));
        float s = 0.0f;
        if (x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1) s = bt ? bt[e] : unorm16(in[e]);
        if (inner_inverted) s = 1.0f - s;
        if (feather_inverted) s = 1.0f - s;
        buf[e] = combine_sample(buf[e], s, subtract);
      }
    results[i] = tile_result_of(std::move(t));
  });
  return results;
}

void paint_feather(RasterU16& plane, const Shape::FeatherRecord& feather, bool feather_inverted, float scale,
                   bool subtract) {
  const uint64_t W = plane.width, H = plane.height;
  // A copy, so that clearing the inversion leaves the feather record untouched.
  Shape inner = feather.shape.clone();
  const bool inner_inverted = inner.invert;
  inner.invert = false;
  // Feathering the complement outward is feathering the shape inward, and the other way round.
  const FeatherSide side = inner_inverted ? static_cast<FeatherSide>(2 - static_cast<int>(feather.side)) : feather.side;
  // Same size as the target, so a tile index means the same tile in both planes and in the band.
  RasterU16 I = RasterU16::new_constant_plane(W, H, 0);
  paint_shape(I, inner, scale, false);
  const float w = feather.width * scale;
  const float m = feather_reach(side) * w + 2.0f;
  const ShapeBounds b = Shape::bounds(inner);
  const PixelRect rect{clipped_index(std::floor(b.min_x * scale - m), W), clipped_index(std::floor(b.min_y * scale - m), H),
                       clipped_index(std::ceil(b.max_x * scale + m), W), clipped_index(std::ceil(b.max_y * scale + m), H)};
  const BandTiles band = feather_band(I, rect, w, side);
  // With equal flags the inversions cancel and coverage beyond rect is 0, so painting rect is
  // enough. With just one set, everything beyond rect has coverage 1 and the whole plane must be
  // visited.
  const PixelRect region = inner_inverted == feather_inverted ? rect : PixelRect{0, 0, W, H};
  if (region.empty()) return;
  std::vector<TileResult> results =
      paint_feather_tiles(plane, region, rect, band, I, inner_inverted, feather_inverted, subtract);
  // The plane is changed only here, after every task has finished reading it.
  apply_tile_results(plane, results);
}
