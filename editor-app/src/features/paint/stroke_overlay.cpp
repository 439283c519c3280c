#include "features/paint/stroke_overlay.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace overlay {

namespace {
ImU32 white() { return IM_COL32(255, 255, 255, 255); }
}  // namespace

void draw_heal_band(ImDrawList* dl, const Frame& f, const std::vector<Vec2f>& points, float brush_size) {
  if (points.empty()) return;
  const float w = std::max(2.0f, f.zoom * brush_size);
  Points pts;
  for (const Vec2f& p : points) {
    const ImVec2 s = f.map(p.x, p.y);
    dl->AddCircleFilled(s, w / 2, black(110));
    // A frame in which the pointer stood still adds the same point again: a segment of no length has no
    // direction to be drawn wide in.
    if (pts.empty() || std::hypot(s.x - pts.back().x, s.y - pts.back().y) >= 0.5f) pts.push_back(s);
  }
  // The path through the points, a segment at a time: the discs round its joins, where mitred corners of a line
  // this wide would shoot out far past the brush at every sharp turn.
  for (size_t i = 1; i < pts.size(); ++i) dl->AddLine(pts[i - 1], pts[i], black(110), w);
}

void draw_clone_cross(ImDrawList* dl, ImVec2 s) {
  for (auto [width, colour] : {std::pair{3.0f, black(170)}, std::pair{1.0f, white()}}) {
    dl->AddLine({s.x - 7, s.y}, {s.x + 7, s.y}, colour, width);
    dl->AddLine({s.x, s.y - 7}, {s.x, s.y + 7}, colour, width);
  }
}

void draw_patch_outline(ImDrawList* dl, const Frame& f, const std::vector<std::vector<Vec2f>>& rings, Vec2f offset) {
  for (const std::vector<Vec2f>& ring : rings) {
    if (ring.empty()) continue;
    Points pts;
    for (const Vec2f& p : ring) pts.push_back(f.map(p.x + offset.x, p.y + offset.y));
    pts.push_back(pts.front());
    path(dl, pts, IM_COL32(0, 0, 0, 140), 2.0f);
    path(dl, pts, white(), 1.0f);
  }
}

}  // namespace overlay
