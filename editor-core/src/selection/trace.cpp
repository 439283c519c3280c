/*
 * Extracts closed outlines at the 0.5 level from a grid of coverage values, using marching
 * squares. Each cell between four pixel centres emits line segments whose ends are named by grid
 * edges, and segments sharing an edge are chained into rings. Rings are then optionally thinned
 * within a tolerance. For a mask, a large plane is first reduced, and the resulting points are
 * scaled back to mask pixels.
 */
#include "selection/trace.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "raster/resample.h"
#include "selection/rasterize.h"

namespace {

// Names the grid edge from sample (x, y) to its right neighbour, or to the one below when vertical
// is non-zero. Neighbouring cells build the same key for their shared edge, which is how segments
// find each other.
struct EdgeKey {
  int64_t vertical, x, y;
  bool operator==(const EdgeKey&) const = default;
};
struct EdgeKeyHash {
  size_t operator()(const EdgeKey& k) const {
    uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    return static_cast<size_t>(h ^ static_cast<uint64_t>(k.vertical));
  }
};
struct Segment {
  EdgeKey a, b;
};
// Two slots suffice: an edge borders two cells, and a cell ends at most one segment on it.
struct EdgeUse {
  size_t first;
  std::optional<size_t> second;
};

struct Image {
  std::span<const float> v;
  int64_t w, h;
  float at(int64_t x, int64_t y) const {
    // Outside the image reads as unselected, so a shape touching the border still gets a closed
    // outline.
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
    return v[static_cast<size_t>(y * w + x)];
  }
};

ShapePoint edge_crossing(const Image& img, const EdgeKey& k) {
  const float p = img.at(k.x, k.y);
  const float q = k.vertical ? img.at(k.x, k.y + 1) : img.at(k.x + 1, k.y);
  float t = 0.5f;
  // Interpolates where the value passes 0.5: from 0.25 to 1 the crossing lies a third of the way
  // along. Nearly equal ends use the midpoint, avoiding a division by almost zero.
  if (!(std::fabs(q - p) <= 1e-9f)) {
    t = (0.5f - p) / (q - p);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  }
  const float bx = static_cast<float>(k.x) + 0.5f, by = static_cast<float>(k.y) + 0.5f;
  return k.vertical ? ShapePoint{bx, by + t} : ShapePoint{bx + t, by};
}

float segment_distance(ShapePoint p, ShapePoint a, ShapePoint e) {
  const float dx = e.x - a.x, dy = e.y - a.y;
  const float len2 = dx * dx + dy * dy;
  if (len2 < 1e-12f) return std::hypot(p.x - a.x, p.y - a.y);
  float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Douglas-Peucker thinning on a closed ring. The first point and the one farthest from it are
// always kept and split the ring into two open chains. An explicit stack replaces recursion, so
// long outlines cannot exhaust the call stack.
Ring simplify_closed(const Ring& ring, float tolerance) {
  const size_t n = ring.size();
  size_t f = 1;
  float best = -1.0f;
  for (size_t i = 1; i < n; ++i) {
    const float dx = ring[i].x - ring[0].x, dy = ring[i].y - ring[0].y;
    const float d = dx * dx + dy * dy;
    if (d >= best) {  // a tie goes to the later index
      best = d;
      f = i;
    }
  }
  std::vector<ShapePoint> pts(ring);
  // Repeating the first point at index n gives the second chain its end; the output loop stops
  // before it.
  pts.push_back(ring[0]);
  std::vector<char> keep(n + 1, 0);
  keep[0] = keep[f] = 1;
  std::vector<std::pair<size_t, size_t>> stack{{0, f}, {f, n}};
  while (!stack.empty()) {
    const auto [a, e] = stack.back();
    if (e <= a + 1) {
      stack.pop_back();
      continue;
    }
    size_t at = a + 1;
    float far = -1.0f;
    for (size_t i = a + 1; i < e; ++i) {
      const float d = segment_distance(pts[i], pts[a], pts[e]);
      if (d > far) {
        far = d;
        at = i;
      }
    }
    // The farthest point stays and splits the range. Otherwise everything between the ends is
    // dropped: with tolerance 0.25, (5, 0.1) between (0, 0) and (10, 0) goes.
    if (far > tolerance) {
      keep[at] = 1;
      stack.back() = {a, at};
      stack.emplace_back(at, e);
    } else {
      stack.pop_back();
    }
  }
  Ring out;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(ring[i]);
  return out;
}

}  // namespace

Result<std::vector<Ring>, ShortBuffer> trace_contours(std::span<const float> values, uint64_t w, uint64_t h,
                                                      float tolerance) {
  if (w != 0 && h != 0 && (h > values.size() / w)) return fail(ShortBuffer{});
  std::vector<Ring> outline;
  if (w == 0 || h == 0) return outline;
  const Image img{values, static_cast<int64_t>(w), static_cast<int64_t>(h)};

  std::vector<Segment> segs;
  // Starting at -1 adds a row and column of cells that reach outside the image, so borders are
  // crossed too. A single full pixel gives a diamond through (0, 0.5), (0.5, 0), (1, 0.5) and
  // (0.5, 1).
  for (int64_t y = -1; y < img.h; ++y)
    for (int64_t x = -1; x < img.w; ++x) {
      const float a = img.at(x, y), b = img.at(x + 1, y), c = img.at(x + 1, y + 1), d = img.at(x, y + 1);
      // Bits run clockwise from the top left, 8, 4, 2, 1. Complementary codes share a segment
      // because the boundary is the same whichever side is selected.
      const int code = (a >= 0.5f ? 8 : 0) | (b >= 0.5f ? 4 : 0) | (c >= 0.5f ? 2 : 0) | (d >= 0.5f ? 1 : 0);
      if (code == 0 || code == 15) continue;
      const EdgeKey T{0, x, y}, B{0, x, y + 1}, L{1, x, y}, R{1, x + 1, y};
      // Settles the two diagonal cases by the cell's mean. Opposite corners of 1 with the others 0
      // average 0.5 and are connected; corners of 0.6 average 0.3 and are cut apart.
      const bool joined = (a + b + c + d) / 4.0f >= 0.5f;
      switch (code) {
        case 1: case 14: segs.push_back({L, B}); break;
        case 2: case 13: segs.push_back({B, R}); break;
        case 3: case 12: segs.push_back({L, R}); break;
        case 4: case 11: segs.push_back({T, R}); break;
        case 6: case 9: segs.push_back({T, B}); break;
        case 7: case 8: segs.push_back({L, T}); break;
        case 5:
          if (!joined) {
            segs.push_back({T, R});
            segs.push_back({L, B});
          } else {
            segs.push_back({L, T});
            segs.push_back({B, R});
          }
          break;
        case 10:
          if (!joined) {
            segs.push_back({L, T});
            segs.push_back({B, R});
          } else {
            segs.push_back({T, R});
            segs.push_back({L, B});
          }
          break;
        default: break;
      }
    }

  std::unordered_map<EdgeKey, EdgeUse, EdgeKeyHash> edges;
  edges.reserve(segs.size() * 2);
  auto enter = [&](const EdgeKey& k, size_t i) {
    auto it = edges.find(k);
    if (it == edges.end())
      edges.emplace(k, EdgeUse{i, std::nullopt});
    else
      it->second.second = i;
  };
  for (size_t i = 0; i < segs.size(); ++i) {
    enter(segs[i].a, i);
    enter(segs[i].b, i);
  }

  std::vector<char> visited(segs.size(), 0);
  for (size_t i = 0; i < segs.size(); ++i) {
    if (visited[i]) continue;
    visited[i] = 1;
    Ring ring{edge_crossing(img, segs[i].a)};
    EdgeKey key = segs[i].b;
    size_t cur = i;
    for (;;) {
      ring.push_back(edge_crossing(img, key));
      const EdgeUse& use = edges.at(key);
      // Moves to the edge's other segment. Ends have no fixed direction, so the far end is found
      // by comparing keys, and ring direction does not tell a hole from an outer contour.
      std::optional<size_t> next = use.first != cur ? std::optional<size_t>(use.first) : use.second;
      if (!next || visited[*next]) break;
      visited[*next] = 1;
      cur = *next;
      key = segs[cur].a == key ? segs[cur].b : segs[cur].a;
    }
    // A closed walk ends on the edge it began with, and the same key gives exactly the same point,
    // so exact comparison removes the duplicate.
    if (ring.size() > 1 && ring.back().x == ring.front().x && ring.back().y == ring.front().y) ring.pop_back();
    if (ring.size() >= 4 && tolerance > 0.0f) ring = simplify_closed(ring, tolerance);
    if (ring.size() >= 3) outline.push_back(std::move(ring));
  }
  return outline;
}

std::vector<Ring> trace_mask_outline(const RasterU16& mask) {
  const uint64_t M = std::max<uint64_t>(std::max(mask.width, mask.height), 1);
  // Limits the longer side to 2048 and never enlarges. An 8192 x 4096 mask gets s = 0.25 and a
  // 2048 x 1024 grid, where the 0.25 tolerance equals one mask pixel.
  const float s = std::fmin(2048.0f / static_cast<float>(M), 1.0f);
  // A zero side becomes 1 here and so differs from the mask's own size, which leads to the empty
  // return below.
  const uint64_t w = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(static_cast<float>(mask.width) * s)));
  const uint64_t h = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(static_cast<float>(mask.height) * s)));
  std::vector<uint16_t> samples;
  if (w == mask.width && h == mask.height)
    samples = flatten_plane(mask);
  else if (mask.width == 0 || mask.height == 0)
    return {};  // nothing to read; a resample of no pixels would read as fully selected
  else
    samples = flatten_plane(resample_plane_box(mask, w, h));
  std::vector<float> values(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) values[i] = unorm16(samples[i]);
  Result<std::vector<Ring>, ShortBuffer> traced = trace_contours(values, w, h, 0.25f);
  if (!traced) return {};
  std::vector<Ring> rings = std::move(traced.value());
  for (Ring& r : rings)
    for (ShapePoint& p : r) p = {p.x / s, p.y / s};
  return rings;
}
