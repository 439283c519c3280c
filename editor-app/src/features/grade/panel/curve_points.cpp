/*
 * Moves a curve's points between the fixed array in GradeCurve and a vector that can be edited. A
 * caller copies them out with used_points, changes the copy, possibly through insert_curve_point,
 * and hands it to store_points. An insertion goes at the end of the vector, so order by x is
 * restored only on storing.
 */
#include "features/grade/panel/curve_points.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

float clamp_x(float x) { return std::clamp(x, 0.0f, 0.999f); }

GradePoint clamped(GradePoint p) { return {std::clamp(p.x, 0.0f, 1.0f), std::clamp(p.y, -1.0f, 1.0f)}; }

// Total order of floats (NaNs last), so a NaN read from a file cannot upset the sort.
uint32_t order_key(float f) {
  // Unsigned order of the changed bits follows numeric order: -1 (0xBF800000) becomes 0x407FFFFF,
  // below 0 at 0x80000000.
  int32_t i;
  std::memcpy(&i, &f, 4);
  return static_cast<uint32_t>(i < 0 ? ~i : i | INT32_MIN);
}

}  // namespace

std::vector<GradePoint> used_points(const GradeCurve& c) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(c.n, CURVE_POINTS_MAX));
  return std::vector<GradePoint>(c.pts.begin(), c.pts.begin() + static_cast<std::ptrdiff_t>(n));
}

bool curve_shows_change(const GradeCurve& c) {
  for (const GradePoint& p : used_points(c))
    if (!(p.y == 0.0f)) return true;
  return false;
}

std::optional<size_t> insert_curve_point(std::vector<GradePoint>& pts, const GradeCurve& c, float x, bool periodic) {
  if (pts.size() >= CURVE_POINTS_MAX) return std::nullopt;
  x = clamp_x(x);
  if (periodic && pts.empty()) {
    // A first point at 0.05 gets anchors at 0.96 and 0.14; fmod keeps the minus sign, hence the
    // added turn.
    for (float a : {x - 0.09f, x + 0.09f}) {
      float w = std::fmod(a, 1.0f);
      if (w < 0.0f) w += 1.0f;
      pts.push_back({std::min(w, 0.999f), 0.0f});
    }
  }
  pts.push_back({x, c.eval(x, periodic)});
  return pts.size() - 1;
}

std::optional<size_t> store_points(GradeCurve& c, std::vector<GradePoint> pts, std::optional<GradePoint> follow) {
  if (pts.size() > CURVE_POINTS_MAX) pts.resize(CURVE_POINTS_MAX);
  for (GradePoint& p : pts) p = clamped(p);
  if (pts.size() > 1)
    std::stable_sort(pts.begin(), pts.end(),
                     [](const GradePoint& a, const GradePoint& b) { return order_key(a.x) < order_key(b.x); });
  c.pts = {};
  std::copy(pts.begin(), pts.end(), c.pts.begin());
  c.n = pts.size();
  if (!follow) return std::nullopt;
  // Clamped like the stored points, so exact comparison can match; among equal points the first
  // index is returned.
  const GradePoint f = clamped(*follow);
  for (size_t i = 0; i < pts.size(); ++i)
    if (pts[i].x == f.x && pts[i].y == f.y) return i;
  return std::nullopt;
}
