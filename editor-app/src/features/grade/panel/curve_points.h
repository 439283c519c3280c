#pragma once
// Editing a grading curve's point list: reading the used points, inserting one where the user clicks (with the
// two neutral anchors of a first point on a hue curve) and storing the list back sorted.
#include <cstddef>
#include <optional>
#include <vector>

#include "adjust/grade.h"

inline constexpr size_t CURVE_POINTS_MAX = 12;

// The points in use (at most twelve, whatever `n` says).
std::vector<GradePoint> used_points(const GradeCurve& c);
// Some point bends the curve: a y that is not exactly 0 (NaN included).
bool curve_shows_change(const GradeCurve& c);
// Inserts a point at x (kept within 0..0.999) on the curve as it is drawn now, so the curve does not move under
// the pointer; a first point on a periodic curve brings two neutral anchors 0.09 of a turn either side. The
// new point's index, or none when the list is full.
std::optional<size_t> insert_curve_point(std::vector<GradePoint>& pts, const GradeCurve& c, float x, bool periodic);
// Clamps the points into the plot, sorts them by x and writes them into the curve (the rest zeroed). Returns
// the index of `follow` (a point's value after clamping) in the stored list, if it is there.
std::optional<size_t> store_points(GradeCurve& c, std::vector<GradePoint> pts, std::optional<GradePoint> follow);
