/*
 * Builds layer masks as float planes and turns them into 16-bit rasters. Path records become
 * closed rings in read_vector_mask, and vector_rings_coverage rasterises such rings through
 * fill_rings. Density and feather change a plane in place, multiply joins two planes, and
 * mask_raster quantises the result. A plane stores data for its bounds only and answers with the
 * background elsewhere, so a change must keep bounds, data and background in agreement.
 */
#include "psd/psd_mask.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/core_log.h"
#include "filters/filters.h"
#include "psd/psd_format.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace psd {

// Lower density pulls the mask towards 1: with d = 128, k is about 0.502, so a 0 becomes about
// 0.498 and a 1 stays 1. At d = 0 the whole mask is 1.
void apply_density(MaskPlane& m, uint8_t d) {
  if (d == 255) return;
  const float k = float(d) / 255.0f;
  for (float& v : m.data) v = 1.0f - k + v * k;
  // The background takes the same mapping, or a step would show at the edge of the bounds.
  m.background = 1.0f - k + m.background * k;
}

// Grows the bounds before blurring, because the blur spreads content into what was plain
// background. With r = 2.5 the margin is 10 + 2 = 12 pixels on each side, cut at the canvas. The
// first test is written so that a NaN radius returns too.
void apply_feather(MaskPlane& m, float r) {
  if (!(r > 0.0f) || m.bounds.empty()) return;
  const uint64_t e = uint64_t(std::ceil(4.0f * r)) + 2;
  PixelRect g;
  // The coordinates are unsigned, so they are compared before subtracting.
  g.x0 = m.bounds.x0 > e ? m.bounds.x0 - e : 0;
  g.y0 = m.bounds.y0 > e ? m.bounds.y0 - e : 0;
  g.x1 = std::min(m.W, m.bounds.x1 + e);
  g.y1 = std::min(m.H, m.bounds.y1 + e);
  const uint64_t w = g.x1 - g.x0, h = g.y1 - g.y0;
  std::vector<float> grown(w * h);
  pool::parallel_for(h, [&](size_t y) {
    if (job::is_cancelled()) return;
    for (uint64_t x = 0; x < w; ++x) grown[y * w + x] = m.at(g.x0 + x, g.y0 + y);
  });
  Filter f{Filter::Gaussian{r}};
  f.apply_to_plane(std::span<float>(grown), w, h);
  // Bounds and data change together, and only after the copy, since at() computes its index from
  // the bounds.
  m.bounds = g;
  m.data = std::move(grown);
}

// The canvas size comes from a, so both planes must describe the same canvas. Beyond the union of
// the bounds both factors are background, which makes the product of the backgrounds exact there.
MaskPlane multiply(const MaskPlane& a, const MaskPlane& b) {
  MaskPlane o;
  o.W = a.W, o.H = a.H;
  o.background = a.background * b.background;
  if (a.bounds.empty()) o.bounds = b.bounds;
  else if (b.bounds.empty()) o.bounds = a.bounds;
  else
    o.bounds = PixelRect{std::min(a.bounds.x0, b.bounds.x0), std::min(a.bounds.y0, b.bounds.y0),
                         std::max(a.bounds.x1, b.bounds.x1), std::max(a.bounds.y1, b.bounds.y1)};
  if (o.bounds.empty()) return o;
  const uint64_t w = o.bounds.x1 - o.bounds.x0, h = o.bounds.y1 - o.bounds.y0;
  o.data.resize(w * h);
  pool::parallel_for(h, [&](size_t y) {
    for (uint64_t x = 0; x < w; ++x)
      o.data[y * w + x] = a.at(o.bounds.x0 + x, o.bounds.y0 + y) * b.at(o.bounds.x0 + x, o.bounds.y0 + y);
  });
  return o;
}

RasterU16 mask_raster(const MaskPlane& m) {
  // Clamps, then rounds to nearest: 0.5 gives floor(32767.5 + 0.5) = 32768.
  auto q = [](float v) { return uint16_t(std::floor(std::min(std::max(v, 0.0f), 1.0f) * 65535.0f + 0.5f)); };
  RasterU16 r = RasterU16::filled(m.W, m.H, q(m.background));
  if (m.bounds.empty()) return r;
  const std::vector<size_t> tiles = r.tiles_in_rect(m.bounds);
  const uint16_t bg = q(m.background);
  pool::parallel_for(tiles.size(), [&](size_t k) {
    const size_t i = tiles[k];
    const uint64_t tx = i % r.tiles_x, ty = i / r.tiles_x;
    // The content may cover just part of a tile, so the new tile starts out as background and only
    // the overlap with the bounds is written.
    Tile<uint16_t> t = Tile<uint16_t>::filled(bg);
    uint16_t* p = t.make_mut();
    const uint64_t y0 = std::max<uint64_t>(ty * TILE_SIDE, m.bounds.y0), y1 = std::min<uint64_t>((ty + 1) * TILE_SIDE, m.bounds.y1);
    const uint64_t x0 = std::max<uint64_t>(tx * TILE_SIDE, m.bounds.x0), x1 = std::min<uint64_t>((tx + 1) * TILE_SIDE, m.bounds.x1);
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) p[(y & TILE_MASK) * TILE_SIDE + (x & TILE_MASK)] = q(m.at(x, y));
    r.tiles[i] = std::move(t);
  });
  return r;
}

std::vector<Ring> read_vector_mask(const uint8_t* data, size_t len, uint64_t W, uint64_t H) {
  // 100000 whole records of 26 bytes plus 25 spare bytes; one more record would need 2600026.
  if (len > 2600025) {
    core_log("PSD: a vector mask with too many knots was left out (damaged file?)");
    return {};
  }
  struct Knot {
    float bx, by, ax, ay, fx, fy;
  };
  std::vector<std::vector<Knot>> subpaths;
  bool started = false;
  // Coordinates are signed fixed-point fractions of the canvas with 24 fraction bits: 0x00800000
  // is 0.5, which on a width of 4000 gives 2000. Values outside 0..1 are kept, as paths may leave
  // the canvas.
  auto coord = [](const uint8_t* p, uint64_t scale) {
    return float(double(int32_t(get_u32(p))) / 16777216.0 * double(scale));
  };
  for (size_t at = 0; at + 26 <= len; at += 26) {
    const uint16_t sel = get_u16(data + at);
    const uint8_t* p = data + at + 2;
    if (sel == 0 || sel == 3) {
      subpaths.emplace_back();
      started = true;
    } else if ((sel == 1 || sel == 2) && started) {
      Knot k;
      // Each point is stored vertical first: the control point of the incoming curve, the knot
      // itself, then the control point of the outgoing curve.
      k.by = coord(p, H), k.bx = coord(p + 4, W);
      k.ay = coord(p + 8, H), k.ax = coord(p + 12, W);
      k.fy = coord(p + 16, H), k.fx = coord(p + 20, W);
      subpaths.back().push_back(k);
    }
  }
  std::vector<Ring> rings;
  for (const auto& sp : subpaths) {
    if (sp.size() < 2) continue;
    Ring ring;
    ring.reserve(sp.size() * 16);
    for (size_t i = 0; i < sp.size(); ++i) {
      const Knot& a = sp[i];
      const Knot& b = sp[(i + 1) % sp.size()];
      // t stops at 15/16 because the next segment emits the shared knot at its own t = 0; the
      // modulo above closes the ring.
      for (int s = 0; s < 16; ++s) {
        const float t = float(s) / 16.0f, u = 1.0f - t;
        const float c0 = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, c3 = t * t * t;
        ring.emplace_back(c0 * a.ax + c1 * a.fx + c2 * b.bx + c3 * b.ax, c0 * a.ay + c1 * a.fy + c2 * b.by + c3 * b.ay);
      }
    }
    rings.push_back(std::move(ring));
  }
  // Estimates the crossings fill_rings will compute, four sub-rows per pixel row: an edge from y =
  // 10 to 25.5 costs 4 * 15.5 + 1 = 63. Heights are clamped since rows off the canvas cost
  // nothing.
  double work = 0.0;
  for (const Ring& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      const double ya = std::clamp(double(r[i].second), 0.0, double(H));
      const double yb = std::clamp(double(r[(i + 1) % r.size()].second), 0.0, double(H));
      work += 4.0 * std::fabs(ya - yb) + 1.0;
    }
  if (std::isnan(work) || work > 16000000.0) {
    core_log("PSD: a vector mask too complex to fill was left out (damaged file?)");
    return {};
  }
  return rings;
}

std::vector<float> fill_rings(const std::vector<Ring>& rings, uint64_t w, uint64_t h) {
  std::vector<float> grid(w * h, 0.0f);
  struct Edge {
    double x0, y0, x1, y1;
  };
  std::vector<Edge> edges;
  for (const Ring& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      const auto& a = r[i];
      const auto& b = r[(i + 1) % r.size()];
      if (!std::isfinite(a.first) || !std::isfinite(a.second) || !std::isfinite(b.first) || !std::isfinite(b.second))
        continue;
      // A horizontal edge crosses no sample line and would divide by zero in the x interpolation
      // below.
      if (a.second == b.second) continue;
      edges.push_back({a.first, a.second, b.first, b.second});
    }
  // Each row only looks at the edges that span it, so the work follows the rings' vertical extent.
  std::vector<std::vector<uint32_t>> rows(h);
  for (size_t i = 0; i < edges.size(); ++i) {
    const double lo = std::min(edges[i].y0, edges[i].y1), hi = std::max(edges[i].y0, edges[i].y1);
    if (hi <= 0.0 || lo >= double(h)) continue;
    // An edge from y = 2.3 to 4.1 is listed in rows 2, 3 and 4.
    const uint64_t r0 = uint64_t(std::max(0.0, std::floor(lo)));
    const uint64_t r1 = std::min<uint64_t>(h, uint64_t(std::ceil(hi)));
    for (uint64_t r = r0; r < r1; ++r) rows[r].push_back(uint32_t(i));
  }
  pool::parallel_for(h, [&](size_t y) {
    std::vector<double> xs;
    float* row = grid.data() + y * w;
    for (int s = 0; s < 4; ++s) {
      const double sy = double(y) + (s + 0.5) / 4.0;
      xs.clear();
      for (uint32_t i : rows[y]) {
        const Edge& e = edges[i];
        const double lo = std::min(e.y0, e.y1), hi = std::max(e.y0, e.y1);
        // The lower end counts and the upper one does not, so a knot where two edges meet in
        // passing gives one crossing, and the pairs of a closed ring stay matched.
        if (sy < lo || sy >= hi) continue;
        xs.push_back(e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        const double a = std::clamp(xs[k], 0.0, double(w)), b = std::clamp(xs[k + 1], 0.0, double(w));
        if (b <= a) continue;
        const uint64_t pa = uint64_t(std::floor(a)), pb = std::min<uint64_t>(w - 1, uint64_t(std::floor(b)));
        for (uint64_t px = pa; px <= pb && px < w; ++px) {
          // A span from 1.5 to 3.25 adds 0.125 to pixel 1, 0.25 to pixel 2 and 0.0625 to pixel 3.
          const double lo = std::max(a, double(px)), hi = std::min(b, double(px + 1));
          if (hi > lo) row[px] += float((hi - lo) * 0.25);
        }
      }
    }
    for (uint64_t x = 0; x < w; ++x) row[x] = std::min(row[x], 1.0f);
  });
  return grid;
}

// Fills only the box around the rings. Without a finite point the plane stays empty and is pure
// background, which is 1 when inverted.
MaskPlane vector_rings_coverage(const std::vector<Ring>& rings, bool invert, uint64_t W, uint64_t H) {
  MaskPlane m;
  m.W = W, m.H = H;
  m.background = invert ? 1.0f : 0.0f;
  float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  for (const Ring& r : rings)
    for (const auto& [x, y] : r) {
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      minx = std::min(minx, x), miny = std::min(miny, y), maxx = std::max(maxx, x), maxy = std::max(maxy, y);
    }
  if (!(maxx >= minx) || !(maxy >= miny)) return m;
  // Clamped as a double first, since casting a negative value to an unsigned integer is undefined.
  auto clampi = [](double v, uint64_t hi) { return uint64_t(std::min<double>(std::max<double>(v, 0.0), double(hi))); };
  PixelRect b;
  b.x0 = clampi(std::floor(minx) - 1, W), b.y0 = clampi(std::floor(miny) - 1, H);
  b.x1 = clampi(std::ceil(maxx) + 1, W), b.y1 = clampi(std::ceil(maxy) + 1, H);
  if (b.empty()) return m;
  std::vector<Ring> moved = rings;
  // The shift is a whole number of pixels, so it leaves the anti-aliasing unchanged.
  for (Ring& r : moved)
    for (auto& [x, y] : r) x -= float(b.x0), y -= float(b.y0);
  m.bounds = b;
  m.data = fill_rings(moved, b.x1 - b.x0, b.y1 - b.y0);
  if (invert)
    for (float& v : m.data) v = 1.0f - v;
  return m;
}

}  // namespace psd
