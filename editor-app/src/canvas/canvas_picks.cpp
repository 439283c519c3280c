/*
 * Small calculations behind picking on the canvas, kept free of state: each result depends on the
 * arguments alone.
 */
#include "canvas/canvas_picks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


// The radius shrinks as the zoom grows: zoom 0.5 gives 5, zoom 1 gives 3 (2.5 rounded up), zoom 4
// gives 1. The floor of 0.001 avoids dividing by zero; zoom 0 ends at the cap of 24.
uint32_t levels_pick_radius(float zoom) {
  const double r = std::round(2.5 / std::max(static_cast<double>(zoom), 0.001));  // halves away from zero
  return static_cast<uint32_t>(std::clamp(r, 1.0, 24.0));
}

const char* levels_pick_key(uint8_t code, uint8_t which, bool counted) {
  switch (code) {
    case 0: return "levels.err.empty";
    case 1: return which == 2 ? "levels.err.already.white" : "levels.err.already.black";
    case 2: return which == 2 ? "levels.err.crossed.white" : "levels.err.crossed.black";
    case 3: return "levels.err.midtone";
    case 4: return "levels.pick.nocolor";
    default: break;
  }
  // Codes above 4 count as success. A `which` other than 1 or 2 means black, and `counted` makes
  // no difference for gray.
  if (which == 1) return "levels.done.gray";
  if (which == 2) return counted ? "levels.done.white" : "levels.done.white.plain";
  return counted ? "levels.done.black" : "levels.done.black.plain";
}

// The first point in range wins, not the nearest. Grabbing is tried before the limit of 16, so a
// full curve's points can still be moved.
std::pair<CurvePress, size_t> curve_point_press(const std::vector<std::pair<float, float>>& points, float x) {
  for (size_t i = 0; i < points.size(); ++i)
    // Strictly closer than 0.03; the margin keeps a pick 0.03 away (as decimals) from landing inside in floats.
    if (std::fabs(points[i].first - x) < 0.03f - 1e-6f) return {CurvePress::Grab, i};
  if (points.size() >= 16) return {CurvePress::Full, 0};
  return {CurvePress::Add, points.size()};
}

// Moving up, to a smaller pointer y, raises the value: from 0.5, 100 units up give 0.8.
float curve_drag_y(float drag_y, float start_pointer_y, float pointer_y) {
  return std::clamp(drag_y + (start_pointer_y - pointer_y) * 0.003f, 0.0f, 1.0f);
}

// The first sample sets the channel count; channels missing from later samples read as 0. An even
// count takes the upper middle value: 1, 2, 3, 4 gives 3.
std::optional<std::vector<float>> channel_medians(const std::vector<std::vector<float>>& samples) {
  if (samples.empty()) return std::nullopt;
  const size_t channels = samples.front().size();
  std::vector<float> out(channels);
  std::vector<float> col(samples.size());
  for (size_t c = 0; c < channels; ++c) {
    for (size_t i = 0; i < samples.size(); ++i) col[i] = c < samples[i].size() ? samples[i][c] : 0.0f;
    std::nth_element(col.begin(), col.begin() + static_cast<std::ptrdiff_t>(col.size() / 2), col.end());
    out[c] = col[col.size() / 2];
  }
  return out;
}
