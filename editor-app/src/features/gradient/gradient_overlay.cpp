/*
 * Turns a gradient's geometry in image pixels into screen positions, tests a screen point against
 * them and draws them. The hit test and the drawing both take their positions from
 * gradient_handles and gradient_stop_point, so what is drawn is what can be grabbed. Guide shapes
 * are worked out in image pixels and mapped at the end, while grab distances and handle sizes are
 * in screen units and stay the same at any zoom.
 */
#include "features/gradient/gradient_overlay.h"

#include <algorithm>
#include <cmath>

#include "kit/overlay_draw.h"

using namespace overlay;

namespace {

constexpr float PI = 3.14159265358979f;

float distance(ImVec2 a, Vec2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

std::vector<GradientHandle> gradient_handles(const GradientOverlay& g) {
  std::vector<GradientHandle> out{{GradientPart::Start, g.map(g.p0)}, {GradientPart::End, g.map(g.p1)}};
  if (g.shape == 1 || g.shape == 4) {
    const Vec2f d{g.p1.x - g.p0.x, g.p1.y - g.p0.y};
    // The side handle lies on the line's perpendicular: with p0 (0, 0), p1 (10, 0) and aspect 0.5
    // it is at (0, 5) before mapping.
    out.push_back({GradientPart::Side, g.map({g.p0.x - g.aspect * d.y, g.p0.y + g.aspect * d.x})});
  }
  return out;
}

// k must be a valid index into g.stops. A stop at 0.25 sits a quarter of the way from p0, or three
// quarters when reversed.
ImVec2 gradient_stop_point(const GradientOverlay& g, size_t k) {
  const Vec2f d{g.p1.x - g.p0.x, g.p1.y - g.p0.y};
  const float t = g.reverse ? 1.0f - g.stops[k].t : g.stops[k].t;
  return g.map({g.p0.x + t * d.x, g.p0.y + t * d.y});
}

GradientHit gradient_canvas_hit(const GradientOverlay& g, Vec2f p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {};
  GradientHit best;
  float best_d = 9.0f;
  bool found = false;
  for (const GradientHandle& h : gradient_handles(g)) {
    const float d = distance(h.pos, p);
    // The limit itself still counts, and a later part at an equal distance does not replace the
    // one already found.
    if (d <= best_d && !(found && d == best_d)) {
      best = {h.part, 0};
      best_d = d;
      found = true;
    }
  }
  if (found) return best;
  // The search starts afresh with a smaller radius. Any handle in reach has already returned, so a
  // stop lying under the start or end handle cannot be taken instead.
  best_d = 7.0f;
  for (size_t k = 0; k < g.stops.size(); ++k) {
    const float d = distance(gradient_stop_point(g, k), p);
    if (d <= best_d && !(found && d == best_d)) {
      best = {GradientPart::Stop, k};
      best_d = d;
      found = true;
    }
  }
  if (found) return best;
  const ImVec2 a = g.map(g.p0), b = g.map(g.p1);
  const float dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  float d;
  // Start and end practically coincide on the screen, so the projection would divide by about
  // zero; the distance to the point is used.
  if (len2 < 1e-6f) {
    d = distance(a, p);
  } else {
    const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f);
    d = distance(ImVec2(a.x + t * dx, a.y + t * dy), p);
  }
  if (d <= 5.0f) return {GradientPart::Line, 0};
  return {};
}

void draw_gradient_overlay(ImDrawList* dl, const GradientOverlay& g) {
  const Vec2f d{g.p1.x - g.p0.x, g.p1.y - g.p0.y};
  const ImU32 guide = grey4(150);
  if (g.shape == 0 || g.shape == 3) {
    const float len = std::max(std::hypot(d.x, d.y), 0.001f);
    // Unit normal of the line. The floor on len keeps it finite when both ends coincide; it is
    // then zero and the guide shrinks to a point.
    const Vec2f u{-d.y / len, d.x / len};
    std::vector<Vec2f> through{g.p1};
    // The reflected shape gets a second guide through the end mirrored about the start: p0.x 10
    // and p1.x 30 give -10.
    if (g.shape == 3) through.push_back({2 * g.p0.x - g.p1.x, 2 * g.p0.y - g.p1.y});
    for (const Vec2f& q : through)
      dashed_path(dl, {g.map({q.x - 100000.0f * u.x, q.y - 100000.0f * u.y}), g.map({q.x + 100000.0f * u.x, q.y + 100000.0f * u.y})},
                  guide, 1.0f, 6.0f, 4.0f);
  } else if (g.shape == 1 || g.shape == 4) {
    // The same parametric loop makes both outlines: 96 steps look like an ellipse, while 4 steps
    // land only on the tips of the two axes and give the diamond.
    const int n = g.shape == 1 ? 96 : 4;
    const Vec2f side{-d.y * g.aspect, d.x * g.aspect};
    Points pts;
    for (int i = 0; i <= n; ++i) {
      // i % n makes the last point equal the first exactly, so the outline closes without a
      // rounding gap.
      const float th = 2.0f * PI * static_cast<float>(i % n) / static_cast<float>(n);
      pts.push_back(g.map({g.p0.x + std::cos(th) * d.x + std::sin(th) * side.x,
                           g.p0.y + std::cos(th) * d.y + std::sin(th) * side.y}));
    }
    dashed_path(dl, pts, guide, 1.0f, 5.0f, 4.0f);
    dashed_path(dl, {g.map(g.p0), g.map({g.p0.x + side.x, g.p0.y + side.y})}, guide, 1.0f, 3.0f, 3.0f);
  }
  const ImVec2 a = g.map(g.p0), b = g.map(g.p1);
  dl->AddLine(a, b, black(120), 3.0f);
  dl->AddLine(a, b, grey4(230), 1.5f);
  for (size_t k = 0; k < g.stops.size(); ++k) {
    const ImVec2 p = gradient_stop_point(g, k);
    const bool sel = g.selected_stop == k;
    dl->AddRectFilled({p.x - 6, p.y - 6}, {p.x + 6, p.y + 6}, sel ? ACCENT : black(170), 2.0f);
    auto ch = [](float c) { return static_cast<int>(std::clamp(255.0f * c, 0.0f, 255.0f)); };
    dl->AddRectFilled({p.x - 4.5f, p.y - 4.5f}, {p.x + 4.5f, p.y + 4.5f},
                      IM_COL32(ch(g.stops[k].r), ch(g.stops[k].g), ch(g.stops[k].b), 255), 2.0f);
  }
  for (const GradientHandle& h : gradient_handles(g)) {
    const bool start = h.part == GradientPart::Start;
    draw_handle(dl, h.pos, start ? 6.0f : 5.0f, start ? ACCENT : IM_COL32(255, 255, 255, 255), 150);
  }
}
