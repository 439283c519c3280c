/*
 * Draws unfinished selections into the current ImGui window, converting image points to screen
 * points each frame so that line widths, dashes and handles keep their size at any zoom. Closed
 * rings go through the marching ants, while an open path is built from a solid white line with
 * moving black dashes over it. Both take their dash offset from the frame's time and keep no
 * state.
 */
#include "parts/selection_overlay.h"

#include <imgui.h>

#include <cmath>

#include "kit/overlay_draw.h"
#include "selection/shape.h"

// The offset wraps at 8 points, the length of one 4-point dash and 4-point gap, so the wrap does
// not show: after 1 second 12 becomes 4.
float pending_ants_phase(double seconds) { return static_cast<float>(std::fmod(seconds * 12.0, 8.0)); }

void draw_pending_rings(const CanvasInput& in, const std::vector<Ring>& rings) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 cmin = dl->GetClipRectMin(), cmax = dl->GetClipRectMax();
  for (const Ring& ring : rings) {
    overlay::Points pts;
    pts.reserve(ring.size());
    for (const ShapePoint& p : ring) {
      const Vec2f s = in.to_screen({p.x, p.y});
      pts.push_back({s.x, s.y});
    }
    overlay::draw_marching_ants(dl, pts, {cmin.x, cmin.y, cmax.x, cmax.y}, pending_ants_phase(in.time));
  }
}

void draw_pending_shape(const CanvasInput& in, const Shape& shape) {
  if (Shape::is_empty(shape)) return;
  draw_pending_rings(in, Shape::outline_rings(shape));
}

void draw_open_path(const CanvasInput& in, const std::vector<Vec2f>& points, const std::vector<size_t>& anchors,
                    bool closing) {
  if (points.empty()) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  overlay::Points pts;
  pts.reserve(points.size() + 1);
  for (const Vec2f& p : points) {
    const Vec2f s = in.to_screen(p);
    pts.push_back({s.x, s.y});
  }
  // A single point gets a second one half a point to its right, so a dot shows.
  if (pts.size() == 1) pts.push_back({pts[0].x + 0.5f, pts[0].y});
  overlay::path(dl, pts, IM_COL32(255, 255, 255, 255), 1.0f);
  overlay::dashed_path(dl, pts, IM_COL32(0, 0, 0, 255), 1.0f, 4.0f, 4.0f, pending_ants_phase(in.time));
  for (size_t a : anchors) {
    // An anchor index past the end of the points is skipped, not read.
    if (a >= points.size()) continue;
    const Vec2f s = in.to_screen(points[a]);
    dl->AddRectFilled({s.x - 2.5f, s.y - 2.5f}, {s.x + 2.5f, s.y + 2.5f}, IM_COL32(255, 255, 255, 255));
    dl->AddRect({s.x - 3.0f, s.y - 3.0f}, {s.x + 3.0f, s.y + 3.0f}, IM_COL32(0, 0, 0, 255), 0.0f, 0, 1.0f);
  }
  if (closing) {
    const Vec2f s = in.to_screen(points.front());
    dl->AddCircle({s.x, s.y}, 5.0f, overlay::ACCENT, 0, 1.5f);
  }
}
