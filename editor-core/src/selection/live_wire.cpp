/*
 * Finds cheap pixel paths along image edges and snaps points to strong edges, both driven by a
 * lazily filled cache of Sobel strengths. trace clamps the ends and measures the search window: a
 * small one goes to fine_search, an A* over single pixels, a larger one to coarse_to_fine. The
 * latter traces a reduced copy of the image, snaps waypoints of that rough path to full-resolution
 * edges and calls trace again between them. Both searching and snapping write to the cache through
 * edge_weight.
 */
#include "selection/live_wire.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "base/numeric.h"
#include "raster/resample.h"

namespace {

constexpr uint64_t EDGE_TILE = 64;
constexpr float DIAGONAL = 1.4142135f;
constexpr uint8_t NO_PREDECESSOR = 255;

// Neighbour order of the search, as (dx, dy).
constexpr int STEP_DX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
// The order is symmetric: slot 7 - k undoes slot k, as 2 is (1, -1) and 5 is (-1, 1). fine_search
// relies on this to store the way back.
constexpr int STEP_DY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// n must be at least 1, or n - 1 wraps.
uint64_t clamp_index(int64_t v, uint64_t n) {
  if (v < 0) return 0;
  return std::min(static_cast<uint64_t>(v), n - 1);
}

uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// Octile distance times 0.04, the cost of a straight step onto the strongest edge, so the estimate
// does not exceed the true cost beyond rounding. For dx 3 and dy 1 it is 0.04 * 3.414, about
// 0.137. Raising the factor without the step cost could make the search miss the cheapest path.
float heuristic(uint64_t x, uint64_t y, WirePixel goal) {
  const float dx = static_cast<float>(distance(x, goal.x)), dy = static_cast<float>(distance(y, goal.y));
  return 0.04f * (std::max(dx, dy) + 0.41421354f * std::min(dx, dy));
}

std::vector<WirePixel> straight_line(WirePixel s, WirePixel g) {
  const float dx = static_cast<float>(g.x) - static_cast<float>(s.x);
  const float dy = static_cast<float>(g.y) - static_cast<float>(s.y);
  // At least 1, so equal ends do not divide by zero. From (0, 0) to (4, 2), m is 4 and the points
  // are (0, 0), (1, 1), (2, 1), (3, 2), (4, 2).
  const float m = std::max(std::ceil(std::max(std::fabs(dx), std::fabs(dy))), 1.0f);
  const uint64_t n = sat_u64(m);
  std::vector<WirePixel> out;
  out.reserve(n + 1);
  for (uint64_t j = 0; j <= n; ++j) {
    const float t = static_cast<float>(j);
    out.push_back({sat_u64(std::round(static_cast<float>(s.x) + dx * t / m)),
                   sat_u64(std::round(static_cast<float>(s.y) + dy * t / m))});
  }
  return out;
}

// The search window: the box of the two ends grown by the margin, clipped to the image; x1 and y1 exclusive.
PixelRect search_window(WirePixel s, WirePixel g, uint64_t margin, uint64_t w, uint64_t h) {
  const uint64_t lx = std::min(s.x, g.x), ly = std::min(s.y, g.y);
  // Capping the reach keeps the sums below from wrapping for a huge margin. Ends at x 10 and 50
  // with margin 20 in a width of 60 give 0 to 60.
  const uint64_t reach = std::min<uint64_t>(margin, UINT64_MAX / 2);
  return {lx - std::min(lx, reach), ly - std::min(ly, reach), std::min(std::max(s.x, g.x) + reach + 1, w),
          std::min(std::max(s.y, g.y) + reach + 1, h)};
}

// A piece starts on the pixel the path ends with, so its first point would be a duplicate.
void append_without_first(std::vector<WirePixel>& path, const std::vector<WirePixel>& piece) {
  if (piece.size() > 1) path.insert(path.end(), piece.begin() + 1, piece.end());
}

}  // namespace

float live_wire_contrast(float edge, float contrast) {
  // The cap keeps the divisor at 0.05 or more, and fmax turns a NaN contrast into 0. Edge 0.6 at
  // contrast 0.2 gives 0.5.
  const float c = std::fmin(std::fmax(contrast, 0.0f), 0.95f);
  return std::max((edge - c) / (1.0f - c), 0.0f);
}

LiveWire::LiveWire(RasterRgbaF32 image) : image_(std::move(image)) {
  tiles_x_ = (image_.width + EDGE_TILE - 1) / EDGE_TILE;
  const uint64_t tiles_y = (image_.height + EDGE_TILE - 1) / EDGE_TILE;
  cache_.resize(static_cast<size_t>(tiles_x_ * tiles_y));
}

size_t LiveWire::cached_tiles() const {
  size_t n = 0;
  for (const auto& t : cache_) n += t != nullptr;
  return n;
}

RgbaF32 LiveWire::sample(uint64_t x, uint64_t y, int dx, int dy) const {
  const uint64_t sx = clamp_index(static_cast<int64_t>(x) + dx, image_.width);
  const uint64_t sy = clamp_index(static_cast<int64_t>(y) + dy, image_.height);
  const RgbaF32& p = image_.pixel_at(sx, sy);
  // Weighting by alpha makes colour differences between fully transparent pixels vanish instead of
  // counting as edges.
  return {p.r * p.a, p.g * p.a, p.b * p.a, p.a};
}

float LiveWire::computed_edge(uint64_t x, uint64_t y) const {
  RgbaF32 p[3][3];
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) p[dy + 1][dx + 1] = sample(x, y, dx, dy);
  // The centre pixel has weight 0 in both Sobel kernels and is never read. A vertical step of 0.14
  // in one channel gives gx 0.56, magnitude 0.14 and a final strength of 0.4.
  auto channel = [&](float RgbaF32::*c) {
    auto v = [&](int dx, int dy) { return p[dy + 1][dx + 1].*c; };
    const float gx = (v(1, -1) + 2.0f * v(1, 0) + v(1, 1)) - (v(-1, -1) + 2.0f * v(-1, 0) + v(-1, 1));
    const float gy = (v(-1, 1) + 2.0f * v(0, 1) + v(1, 1)) - (v(-1, -1) + 2.0f * v(0, -1) + v(1, -1));
    return 0.25f * std::sqrt(gx * gx + gy * gy);
  };
  // A NaN magnitude (from NaN or infinite colours) counts as no edge, so the cache never stores NaN.
  float largest = 0.0f;
  for (float RgbaF32::*c : {&RgbaF32::r, &RgbaF32::g, &RgbaF32::b, &RgbaF32::a}) {
    const float m = channel(c);
    if (m > largest) largest = m;
  }
  return std::min(largest / 0.35f, 1.0f);
}

float LiveWire::edge_weight(uint64_t x, uint64_t y) {
  auto& tile = cache_[static_cast<size_t>((y / EDGE_TILE) * tiles_x_ + x / EDGE_TILE)];
  if (!tile) {
    tile = std::make_unique<std::array<float, 4096>>();
    // NaN marks a value not computed yet, which works because computed_edge never returns it.
    tile->fill(std::numeric_limits<float>::quiet_NaN());
  }
  float& v = (*tile)[static_cast<size_t>((x % EDGE_TILE) + EDGE_TILE * (y % EDGE_TILE))];
  if (std::isnan(v)) v = computed_edge(x, y);
  return v;
}

WirePixel LiveWire::snap_to_edge(float x, float y, float radius, float contrast) {
  if (image_.width == 0 || image_.height == 0) return {};
  const float r = std::fmax(radius, 1.0f);
  const float rr = std::ceil(r);
  const uint64_t cx = std::min(sat_u64(std::fmax(x, 0.0f)), image_.width - 1);
  const uint64_t cy = std::min(sat_u64(std::fmax(y, 0.0f)), image_.height - 1);
  // Only offsets that land inside the image are visited, so a huge radius costs no more than the image.
  const int64_t n = static_cast<int64_t>(std::min<uint64_t>(sat_u64(rr), std::max(image_.width, image_.height)));
  const int64_t dy0 = std::max(-n, -static_cast<int64_t>(cy));
  const int64_t dy1 = std::min(n, static_cast<int64_t>(image_.height - 1 - cy));
  const int64_t dx0 = std::max(-n, -static_cast<int64_t>(cx));
  const int64_t dx1 = std::min(n, static_cast<int64_t>(image_.width - 1 - cx));
  float best = 0.0f;
  WirePixel result{cx, cy};
  for (int64_t dy = dy0; dy <= dy1; ++dy)
    for (int64_t dx = dx0; dx <= dx1; ++dx) {
      const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
      if (!(d <= r)) continue;
      const uint64_t px = cx + dx, py = cy + dy;
      // Distance takes off up to 30 percent: a strength of 0.8 on the rim scores 0.56 and loses to
      // 0.6 at the centre.
      const float score = (1.0f - 0.3f * d / r) * live_wire_contrast(edge_weight(px, py), contrast);
      // The small lead required keeps the earlier pixel in scan order on near ties, and the centre
      // when nothing exceeds the contrast.
      if (score > best + 0.0001f) {
        best = score;
        result = {px, py};
      }
    }
  return result;
}

std::vector<WirePixel> LiveWire::trace(WirePixel start, WirePixel goal, float width, float contrast,
                                       uint64_t margin) {
  if (image_.width == 0 || image_.height == 0) return {};
  start = {std::min(start.x, image_.width - 1), std::min(start.y, image_.height - 1)};
  goal = {std::min(goal.x, image_.width - 1), std::min(goal.y, image_.height - 1)};
  if (start == goal) return {start};
  const PixelRect win = search_window(start, goal, margin, image_.width, image_.height);
  if ((win.x1 - win.x0) * (win.y1 - win.y0) <= LIVE_WIRE_FINE_PIXELS) return fine_search(start, goal, contrast, win);
  return coarse_to_fine(start, goal, width, contrast);
}

std::vector<WirePixel> LiveWire::fine_search(WirePixel start, WirePixel goal, float contrast, PixelRect win) {
  const uint64_t x0 = win.x0, y0 = win.y0, x1 = win.x1, y1 = win.y1;
  const int64_t ww = static_cast<int64_t>(x1 - x0), wh = static_cast<int64_t>(y1 - y0);
  const size_t area = static_cast<size_t>(ww * wh);
  // -1 marks a step cost not computed yet, so only pixels the search touches ask for an edge
  // weight.
  std::vector<float> step(area, -1.0f);
  std::vector<float> g(area, std::numeric_limits<float>::infinity());
  std::vector<uint8_t> pred(area, NO_PREDECESSOR);  // the neighbour slot the predecessor lies in
  auto index = [&](uint64_t x, uint64_t y) { return static_cast<uint32_t>((y - y0) * ww + (x - x0)); };
  const uint32_t si = index(start.x, start.y), gi = index(goal.x, goal.y);

  using Entry = std::pair<float, uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  g[si] = 0.0f;
  open.push({heuristic(start.x, start.y, goal), si});
  while (!open.empty()) {
    const auto [key, n] = open.top();
    open.pop();
    if (n == gi) break;
    const int64_t nx = n % ww, ny = n / ww;
    const uint64_t ix = x0 + nx, iy = y0 + ny;
    // Improved pixels are pushed again rather than updated, so an entry dearer than the pixel's
    // present cost is stale; 0.001 absorbs rounding.
    if (key > heuristic(ix, iy, goal) + g[n] + 0.001f) continue;
    for (int k = 0; k < 8; ++k) {
      const int64_t qx = nx + STEP_DX[k], qy = ny + STEP_DY[k];
      if (qx < 0 || qy < 0 || qx >= ww || qy >= wh) continue;
      const size_t q = static_cast<size_t>(qy * ww + qx);
      if (step[q] < 0.0f) {
        const float e = live_wire_contrast(edge_weight(x0 + qx, y0 + qy), contrast);
        // Entering a pixel costs from 0.04 on the strongest edge to 1.04 on flat ground; the floor
        // keeps long detours along edges from being free.
        step[q] = (1.0f - e) * (1.0f - e) + 0.04f;
      }
      const float len = (STEP_DX[k] != 0 && STEP_DY[k] != 0) ? DIAGONAL : 1.0f;
      const float cand = len * step[q] + g[n];
      if (g[q] > cand) {
        g[q] = cand;
        pred[q] = static_cast<uint8_t>(7 - k);
        open.push({cand + heuristic(x0 + qx, y0 + qy, goal), static_cast<uint32_t>(q)});
      }
    }
  }
  if (pred[gi] == NO_PREDECESSOR) return straight_line(start, goal);
  std::vector<WirePixel> path;
  int64_t px = goal.x - x0, py = goal.y - y0;
  for (;;) {
    path.push_back({x0 + static_cast<uint64_t>(px), y0 + static_cast<uint64_t>(py)});
    const size_t i = static_cast<size_t>(py * ww + px);
    if (i == si) break;
    const uint8_t k = pred[i];
    px += STEP_DX[k];
    py += STEP_DY[k];
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<WirePixel> LiveWire::coarse_to_fine(WirePixel start, WirePixel goal, float width, float contrast) {
  const float span = static_cast<float>(distance(goal.x, start.x) + 1) * static_cast<float>(distance(goal.y, start.y) + 1);
  const float area = static_cast<float>(image_.width) * static_cast<float>(image_.height);
  // The second term brings the reduced image to about LIVE_WIRE_FINE_PIXELS: 6000 x 4000 gives a
  // factor of at least 4, hence at most 1500 x 1000. The minimum of 2 makes each reduction shrink
  // the image.
  const float kf = std::max(std::ceil(std::sqrt(std::max(span / 375000.0f, area / 1500000.0f))), 2.0f);
  const uint64_t k = sat_u64(kf);
  const uint64_t cw = (image_.width + k - 1) / k, ch = (image_.height + k - 1) / k;
  LiveWire coarse(resampled_rgba_f32(image_, cw, ch));
  const std::vector<WirePixel> rough =
      coarse.trace({std::min(start.x / k, cw - 1), std::min(start.y / k, ch - 1)},
                   {std::min(goal.x / k, cw - 1), std::min(goal.y / k, ch - 1)}, width / kf, contrast,
                   std::max(cw, ch));
  // Waypoints lie roughly 96 full-resolution pixels apart: every 24th rough point at k = 4, and
  // every point once k exceeds 48.
  const uint64_t stride = std::max<uint64_t>(96 / k, 1);
  const uint64_t fine_margin = sat_u64(std::trunc(2.0f * std::fmax(width, 4.0f))) + 8;
  const float snap_radius = std::fmax(1.5f * kf, width);
  std::vector<WirePixel> path{start};
  // The rough path's ends are skipped because the exact start and goal take their place.
  for (size_t i = 1; i + 1 < rough.size(); ++i) {
    if (i % stride != 0) continue;
    // Maps a reduced pixel to the middle of its block: x = 5 at k = 4 becomes 22.
    const WirePixel s = snap_to_edge(static_cast<float>(k / 2 + k * rough[i].x),
                                     static_cast<float>(k / 2 + k * rough[i].y), snap_radius, contrast);
    append_without_first(path, trace(path.back(), s, width, contrast, fine_margin));
  }
  append_without_first(path, trace(path.back(), goal, width, contrast, fine_margin));
  return path;
}
