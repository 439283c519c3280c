/*
 * Rasterises a list of mask shapes into a 16-bit plane, and edits such shapes by thinning
 * polylines and dragging handles. Each part is first prepared, which works out once what does not
 * depend on the pixel; rows are then evaluated in parallel, one band of tile height at a time, and
 * each band is cut into tiles. Prepared parts point into the caller's list, so that list must stay
 * alive and unmoved during the render.
 */
#include "filters/gradmask.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Smoothstep: flat at both ends, with 0.5 mapping to 0.5 and 0.25 to 0.15625. The clamp lets
// callers pass values outside 0..1.
inline float smooth(float s) {
  s = std::clamp(s, 0.0f, 1.0f);
  return s * s * (3.0f - 2.0f * s);
}

// Total order of floats for sorting crossings (NaN never appears for finite points, but stays ordered).
inline bool total_less(float a, float b) {
  int32_t ia = std::bit_cast<int32_t>(a), ib = std::bit_cast<int32_t>(b);
  // Flips the bits below the sign of negative values, so that the larger magnitude sorts lower as
  // an integer: -2 comes before -1, and -0 before +0.
  ia ^= static_cast<int32_t>(static_cast<uint32_t>(ia >> 31) >> 1);
  ib ^= static_cast<int32_t>(static_cast<uint32_t>(ib >> 31) >> 1);
  return ia < ib;
}

// Centre, rotation and half sizes of a Radial or Rect. The half sizes are at least 0.5, so
// dividing by them is defined.
struct Turned {
  float cx, cy, sin, cos, hw, hh;
};

// A cell is never smaller than the feather, so any edge within feather distance of a point lies in
// the 3 by 3 cells around it. The grid is filled only when there is a feather.
struct PolygonForm {
  std::vector<std::pair<float, float>> pts;
  float min_x = 0, min_y = 0, feather = 0, cell = 8;
  uint64_t cols = 1, rows = 1;
  std::vector<std::vector<uint32_t>> grid;  // edge indices per cell, row-major

  // Distance to the closest edge listed in the surrounding 3 by 3 cells, or -1 when they list
  // none. Edges further off may be missed, which does no harm because the fade has already reached
  // full value there.
  float nearest_edge(float px, float py) const {
    const int64_t c = static_cast<int64_t>(std::floor((px - min_x) / cell));
    const int64_t r = static_cast<int64_t>(std::floor((py - min_y) / cell));
    bool any = false;
    float best = 0;
    const size_t n = pts.size();
    for (int64_t rr = std::max<int64_t>(r - 1, 0); rr <= std::min<int64_t>(r + 1, static_cast<int64_t>(rows) - 1); ++rr)
      for (int64_t cc = std::max<int64_t>(c - 1, 0); cc <= std::min<int64_t>(c + 1, static_cast<int64_t>(cols) - 1);
           ++cc) {
        for (uint32_t e : grid[static_cast<size_t>(rr) * cols + static_cast<size_t>(cc)]) {
          const auto [ax, ay] = pts[e];
          const auto [bx, by] = pts[(e + 1) % n];
          const float ex = bx - ax, ey = by - ay;
          // Position of the closest point along the edge, held to its ends. For the edge
          // (0,0)-(10,0) and the point (12,3), 120/100 clamps to 1, giving a squared distance of 4
          // + 9 = 13. The floor covers repeated points, whose edge has no length.
          const float s = std::clamp(((px - ax) * ex + (py - ay) * ey) / std::max(ex * ex + ey * ey, 1e-9f), 0.0f, 1.0f);
          const float qx = ax + s * ex - px, qy = ay + s * ey - py;
          const float d2 = qx * qx + qy * qy;
          if (!any || d2 < best) best = d2, any = true;
        }
      }
    return any ? std::sqrt(best) : -1.0f;
  }
};

struct PreparedPart {
  const MaskPart* part;
  Turned turned{};
  float sx = 0, sy = 0, dx = 0, dy = 0, len2 = 1e-6f;  // Linear
  std::optional<PolygonForm> polygon;                   // Polygon of 3 or more points
};

PreparedPart prepare(const MaskPart& part) {
  PreparedPart p{&part};
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, MaskShape::Radial> || std::is_same_v<S, MaskShape::Rect>) {
          p.turned = {s.cx, s.cy, std::sin(s.angle), std::cos(s.angle), std::max(s.half_width, 0.5f),
                      std::max(s.half_height, 0.5f)};
        } else if constexpr (std::is_same_v<S, MaskShape::Linear>) {
          p.sx = s.x0, p.sy = s.y0, p.dx = s.x1 - s.x0, p.dy = s.y1 - s.y0;
          // When both ends coincide the projection is 0 / 1e-6, so the part has value 1
          // everywhere.
          p.len2 = std::max(p.dx * p.dx + p.dy * p.dy, 1e-6f);
        } else {
          const size_t n = s.points.size();
          // Without a polygon form the part evaluates to 0 everywhere, or to 1 when inverted.
          if (n < 3) return;
          PolygonForm f;
          f.pts = s.points;
          float area2 = 0;
          float max_x = s.points[0].first, max_y = s.points[0].second;
          f.min_x = max_x, f.min_y = max_y;
          for (size_t i = 0; i < n; ++i) {
            const auto [x0, y0] = s.points[i];
            const auto [x1, y1] = s.points[(i + 1) % n];
            // Shoelace sum, twice the signed area; the sign depends on the winding and is dropped
            // below.
            area2 += x0 * y1 - y0 * x1;
            f.min_x = std::min(f.min_x, x0), f.min_y = std::min(f.min_y, y0);
            max_x = std::max(max_x, x0), max_y = std::max(max_y, y0);
          }
          // The fade width follows the polygon's size: a 100 by 100 square with feather 0.5 gets
          // 100 * 0.5 * 0.25 = 12.5 pixels.
          f.feather = std::clamp(part.feather, 0.0f, 1.0f) * std::sqrt(std::fabs(area2) / 2.0f) * 0.25f;
          const float bw = max_x - f.min_x, bh = max_y - f.min_y;
          // At most about a million cells, and at most 4096 along either side: a long thin polygon (or one with
          // huge corners read from a file) must not ask for a grid the size of its bounding box.
          f.cell = std::max({f.feather, 8.0f, std::sqrt(bw * bh / 1000000.0f), std::max(bw, bh) / 4096.0f});
          if (!std::isfinite(f.cell)) return;
          // The extra cell takes points on the far side: width 100 with cell 12.5 gives 9 columns,
          // and x = 100 falls in column 8.
          f.cols = static_cast<uint64_t>(std::floor(bw / f.cell)) + 1;
          f.rows = static_cast<uint64_t>(std::floor(bh / f.cell)) + 1;
          if (f.feather > 0) {
            f.grid.assign(static_cast<size_t>(f.cols * f.rows), {});
            auto index = [&](float v, float lo, uint64_t count) {
              const int64_t i = static_cast<int64_t>(std::floor((v - lo) / f.cell));
              return static_cast<uint64_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(count) - 1));
            };
            for (size_t i = 0; i < n; ++i) {
              const auto [x0, y0] = s.points[i];
              const auto [x1, y1] = s.points[(i + 1) % n];
              // An edge is entered in every cell its bounding box touches. A search may meet it
              // several times, which does not change the minimum.
              const uint64_t r0 = index(std::min(y0, y1), f.min_y, f.rows), r1 = index(std::max(y0, y1), f.min_y, f.rows);
              const uint64_t c0 = index(std::min(x0, x1), f.min_x, f.cols), c1 = index(std::max(x0, x1), f.min_x, f.cols);
              for (uint64_t r = r0; r <= r1; ++r)
                for (uint64_t c = c0; c <= c1; ++c) f.grid[static_cast<size_t>(r * f.cols + c)].push_back(uint32_t(i));
            }
          }
          p.polygon = std::move(f);
        }
      },
      part.shape.v);
  return p;
}

// The distance is signed, negative inside, and the fade lies wholly inside the outline: with e =
// 0.4, -0.4 gives 1, -0.2 gives 0.5 and 0 gives 0.
float edge_fade(float dist, float e) {
  if (e <= 0) return dist <= 0 ? 1.0f : 0.0f;
  return 1.0f - smooth((dist + e) / e);
}

// The values of one row of the plane, 0..1.
void gradient_mask_row(const std::vector<PreparedPart>& parts, uint64_t y, uint64_t width, float inv, float* out) {
  // Samples at the pixel centre in unscaled coordinates: at scale 0.5, inv is 2 and row 3 samples
  // y = 7.
  const float py = (static_cast<float>(y) + 0.5f) * inv;
  std::vector<std::vector<float>> crossings(parts.size());
  std::vector<size_t> cursor(parts.size(), 0);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (!parts[k].polygon) continue;
    const auto& pts = parts[k].polygon->pts;
    const size_t n = pts.size();
    for (size_t i = 0; i < n; ++i) {
      const auto [x0, y0] = pts[i];
      const auto [x1, y1] = pts[(i + 1) % n];
      // The half-open test counts a vertex lying on the row consistently and skips horizontal
      // edges, so the division never meets y1 == y0.
      if ((y0 > py) != (y1 > py)) crossings[k].push_back(x0 + (x1 - x0) * (py - y0) / (y1 - y0));
    }
    // The cursor below only moves forward as x grows, so the crossings must be in ascending order.
    std::sort(crossings[k].begin(), crossings[k].end(), total_less);
  }
  for (uint64_t x = 0; x < width; ++x) {
    const float px = (static_cast<float>(x) + 0.5f) * inv;
    bool adds = false;
    float add = 0, product = 1;
    for (size_t k = 0; k < parts.size(); ++k) {
      const PreparedPart& p = parts[k];
      float m = 0;
      std::visit(
          [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, MaskShape::Radial> || std::is_same_v<S, MaskShape::Rect>) {
              const Turned& t = p.turned;
              const float ox = px - t.cx, oy = py - t.cy;
              // Turns the offset back by the shape's angle, into its own axes.
              const float u = ox * t.cos + oy * t.sin, v = oy * t.cos - ox * t.sin;
              const float e = std::clamp(p.part->feather, 0.0f, 1.0f);
              if constexpr (std::is_same_v<S, MaskShape::Radial>) {
                // Relative to the radius: -1 at the centre, 0 on the ellipse. The feather is thus
                // a fraction of the radius.
                const float W = std::sqrt((u / t.hw) * (u / t.hw) + (v / t.hh) * (v / t.hh)) - 1.0f;
                m = edge_fade(W, e);
              } else {
                const float a = std::fabs(u) - t.hw, b = std::fabs(v) - t.hh;
                // Signed distance to the box in pixels, rounded outside the corners; this is why
                // the feather is multiplied by the smaller half size.
                const float D = std::min(std::max(a, b), 0.0f) +
                                std::sqrt(std::max(a, 0.0f) * std::max(a, 0.0f) + std::max(b, 0.0f) * std::max(b, 0.0f));
                m = edge_fade(D, e * std::min(t.hw, t.hh));
              }
            } else if constexpr (std::is_same_v<S, MaskShape::Linear>) {
              m = 1.0f - smooth(((px - p.sx) * p.dx + (py - p.sy) * p.dy) / p.len2);
            } else {
              if (!p.polygon) return;
              const std::vector<float>& c = crossings[k];
              size_t& at = cursor[k];
              while (at < c.size() && c[at] <= px) ++at;
              // An even count of crossings to the left means outside, so doubly covered areas
              // become holes. The return leaves only this visitor; inversion and combining still
              // follow.
              if ((at & 1) == 0) return;
              const PolygonForm& f = *p.polygon;
              if (f.feather <= 0) {
                m = 1;
                return;
              }
              const float d = f.nearest_edge(px, py);
              // The value is 0 at the edge and 1 from feather pixels inward; no nearby edge also
              // means 1.
              m = d < 0 ? 1.0f : 1.0f - smooth((f.feather - d) / f.feather);
            }
          },
          p.part->shape.v);
      if (p.part->invert) m = 1.0f - m;
      if (p.part->subtract) {
        // Subtracting parts collect in a product applied after the loop, so their place in the
        // list does not matter. An added 0.8 with a subtracted 0.25 gives 0.6.
        product *= 1.0f - m;
      } else {
        add = adds ? std::max(add, m) : m;
        adds = true;
      }
    }
    // With no adding part the base is full: an empty list yields 1 everywhere, and subtracting
    // parts cut from that.
    out[x] = adds ? product * add : product;
  }
}

}  // namespace

RasterU16 render_gradient_mask(const std::vector<MaskPart>& parts, uint64_t width, uint64_t height, float scale) {
  const float inv = 1.0f / std::max(scale, 1e-6f);
  std::vector<PreparedPart> prepared;
  prepared.reserve(parts.size());
  for (const MaskPart& p : parts) prepared.push_back(prepare(p));
  RasterU16 plane = RasterU16::new_constant_plane(width, height, 0);
  if (width == 0 || height == 0) return plane;
  std::vector<float> band(static_cast<size_t>(width) * TILE_SIDE);
  for (uint64_t y0 = 0; y0 < height; y0 += TILE_SIDE) {
    const uint64_t rows = std::min<uint64_t>(TILE_SIDE, height - y0);
    pool::parallel_for(static_cast<size_t>(rows), [&](size_t r) {
      gradient_mask_row(prepared, y0 + r, width, inv, band.data() + r * width);
    });
    const uint64_t ty = y0 / TILE_SIDE;
    pool::parallel_for(static_cast<size_t>(plane.tiles_x), [&](size_t tx) {
      // Pixels of an edge tile that lie beyond the plane keep this 0.
      Tile<uint16_t> tile = Tile<uint16_t>::filled(0);
      uint16_t* buf = tile.make_mut();
      const uint64_t xs = tx * TILE_SIDE, xe = std::min(width, xs + TILE_SIDE);
      for (uint64_t r = 0; r < rows; ++r)
        for (uint64_t x = xs; x < xe; ++x) buf[r * TILE_SIDE + (x - xs)] = quantize16(band[r * width + x]);
      plane.tiles[static_cast<size_t>(ty * plane.tiles_x + tx)] = std::move(tile);
    });
  }
  share_uniform_tiles(plane);
  return plane;
}

// Marks the points to keep by splitting each run at its furthest point, using an explicit stack
// instead of recursion. Only points strictly between first and last are marked and no mark is
// cleared, so the caller handles the two ends; keep must have an entry for each point in the
// range.
void simplify_polyline(const std::vector<std::pair<float, float>>& points, float tolerance, std::vector<uint8_t>& keep,
                       size_t first, size_t last) {
  std::vector<std::pair<size_t, size_t>> runs;
  if (last < points.size()) runs.emplace_back(first, last);
  while (!runs.empty()) {
    const auto [a, b] = runs.back();
    runs.pop_back();
    if (b <= a + 1) continue;
    const auto [ax, ay] = points[a];
    const auto [bx, by] = points[b];
    const float ex = bx - ax, ey = by - ay;
    const float len = std::max(std::sqrt(ex * ex + ey * ey), 1e-6f);
    size_t best_i = a + 1;
    float best = -1;
    for (size_t i = a + 1; i < b; ++i) {
      // Perpendicular distance to the line through both ends: (5,3) against (0,0)-(10,0) gives 30
      // / 10 = 3.
      const float d = std::fabs((points[i].first - ax) * ey - (points[i].second - ay) * ex) / len;
      if (d > best) best = d, best_i = i;
    }
    if (!(best > tolerance)) continue;
    keep[best_i] = 1;
    runs.emplace_back(best_i, b);
    runs.emplace_back(a, best_i);
  }
}

// Works on a copy and returns it unchanged when the handle does not apply to the shape. Moves use
// the difference between point and grab, so drags do not jump; width, height and turn use the
// pointer's position relative to the centre and ignore grab.
MaskPart MaskShape::drag_handle(const MaskPart& part, MaskHandle handle, size_t corner, std::pair<float, float> grab,
                                std::pair<float, float> point) {
  MaskPart out = part;
  const float dx = point.first - grab.first, dy = point.second - grab.second;
  std::visit(
      [&](auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, MaskShape::Radial> || std::is_same_v<S, MaskShape::Rect>) {
          const float ox = point.first - s.cx, oy = point.second - s.cy;
          const float c = std::cos(s.angle), n = std::sin(s.angle);
          switch (handle) {
            case MaskHandle::Whole: s.cx += dx, s.cy += dy; break;
            // Radii never drop below 2 px so the handles stay apart and the shape stays grabbable.
            case MaskHandle::Width: s.half_width = std::max(std::fabs(ox * c + oy * n), 2.0f); break;
            case MaskHandle::Height: s.half_height = std::max(std::fabs(-ox * n + oy * c), 2.0f); break;
            // Handle 3 sits above the centre at angle 0, so the turn points it at the pointer.
            case MaskHandle::Turn: s.angle = std::atan2(ox, -oy); break;
            default: break;
          }
        } else if constexpr (std::is_same_v<S, MaskShape::Linear>) {
          // Whole satisfies both tests, so the two ends shift together and the line keeps its
          // length and direction.
          if (handle == MaskHandle::Whole || handle == MaskHandle::Start) s.x0 += dx, s.y0 += dy;
          if (handle == MaskHandle::Whole || handle == MaskHandle::End) s.x1 += dx, s.y1 += dy;
        } else {
          if (handle == MaskHandle::Whole) {
            for (auto& p : s.points) p.first += dx, p.second += dy;
          } else if (handle == MaskHandle::Corner && corner < s.points.size()) {
            s.points[corner].first += dx, s.points[corner].second += dy;
          }
        }
      },
      out.shape.v);
  return out;
}

