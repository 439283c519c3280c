/*
 * Turns presses and drags on the hue and range bars into changes of a qualifier's band, and finds
 * the bins outside it for shading. Positions are fractions 0 to 1 of the bar, and its width is in
 * pixels. A press names the part grabbed, which the matching drag takes as its `grab`. Hue is a
 * circle, kept as a centre and a half-width in degrees, where 180 or more selects every hue.
 */
#include "features/grade/panel/qualifier_bars.h"

#include <algorithm>
#include <cmath>

#include "adjust/grade_maps.h"

namespace {

constexpr float HANDLE_REACH = 8.0f;

// The edge a press near the handles takes: the low one when it is within reach and not farther than the high.
std::optional<BarGrab> near_handle(float lo, float hi, float t, float width) {
  const float dl = std::fabs(lo - t) * width, dh = std::fabs(hi - t) * width;
  if (dl <= HANDLE_REACH && dl <= dh) return BarGrab::Low;
  if (dh <= HANDLE_REACH) return BarGrab::High;
  return std::nullopt;
}

std::vector<std::pair<int, int>> runs_of(int bins, const auto& outside) {
  std::vector<std::pair<int, int>> runs;
  // Bins are judged at their centres and the pairs are inclusive: ten bins with a range of 0.3 to
  // 0.7 give {0, 2} and {7, 9}.
  for (int i = 0; i < bins; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(bins);
    if (!outside(t)) continue;
    if (!runs.empty() && runs.back().second == i - 1) runs.back().second = i;
    else runs.push_back({i, i});
  }
  return runs;
}

}  // namespace

// The low edge can be the larger number when the band crosses 0: hue 10 with half-width 25 has its
// edges at 345 and 35 degrees.
std::optional<std::pair<float, float>> hue_edges(const Qualifier& q) {
  if (q.hue_width >= 180.0f) return std::nullopt;
  return std::make_pair(grade::wrap_degrees(q.hue - q.hue_width) / 360.0f, grade::wrap_degrees(q.hue + q.hue_width) / 360.0f);
}

std::vector<std::pair<int, int>> hue_shaded_runs(const Qualifier& q, int bins) {
  if (q.hue_width >= 180.0f) return {};
  return runs_of(bins, [&](float t) { return std::fabs(grade::fold_degrees(360.0f * t - q.hue)) > q.hue_width; });
}

std::vector<std::pair<int, int>> range_shaded_runs(float low, float high, int bins) {
  return runs_of(bins, [&](float t) { return t < low || t > high; });
}

BarGrab hue_press(Qualifier& q, float t, float width) {
  const float h = 360.0f * t;
  // A full circle has no edges to take, so the press starts a new band around itself. Returning
  // here also makes the dereference of hue_edges below valid.
  if (q.hue_width >= 180.0f) {
    q.hue = h;
    q.hue_width = 25.0f;
    return BarGrab::Whole;
  }
  const auto [lo, hi] = *hue_edges(q);
  if (const std::optional<BarGrab> g = near_handle(lo, hi, t, width)) return *g;
  const float d = grade::fold_degrees(h - q.hue);
  if (std::fabs(d) <= q.hue_width) return BarGrab::Whole;
  return d < 0.0f ? BarGrab::Low : BarGrab::High;
}

void hue_drag(Qualifier& q, BarGrab grab, float t, float dt) {
  const float p = 360.0f * t;
  switch (grab) {
    case BarGrab::Low: {
      // The opposite edge stays fixed: hue 100, half-width 20 and a pointer at 40 keep 120, so the
      // span is 80 and the band becomes hue 80, half-width 40. The clamp holds the half-width
      // between 2 and 178, short of the full circle.
      const float e = q.hue + q.hue_width;
      const float span = std::clamp(grade::wrap_degrees(e - p), 4.0f, 356.0f);
      q.hue_width = span / 2.0f;
      q.hue = grade::wrap_degrees(e - span / 2.0f);
      break;
    }
    case BarGrab::High: {
      const float e = q.hue - q.hue_width;
      const float span = std::clamp(grade::wrap_degrees(p - e), 4.0f, 356.0f);
      q.hue_width = span / 2.0f;
      q.hue = grade::wrap_degrees(e + span / 2.0f);
      break;
    }
    case BarGrab::Whole: q.hue = grade::wrap_degrees(q.hue + dt * 360.0f); break;
  }
}

BarGrab range_press(float low, float high, float t, float width) {
  if (const std::optional<BarGrab> g = near_handle(low, high, t, width)) return *g;
  if (t >= low && t <= high) return BarGrab::Whole;
  return t < low ? BarGrab::Low : BarGrab::High;
}

void range_drag(std::array<float, 2>& range, BarGrab grab, float t, float dt) {
  switch (grab) {
    case BarGrab::Low: range[0] = std::min(t, range[1]); break;
    case BarGrab::High: range[1] = std::max(t, range[0]); break;
    // With a range of 0.2 to 0.7 and dt 0.5, d is held to 0.3 and the range becomes 0.5 to 1.
    case BarGrab::Whole: {
      // Stops at the ends without changing the width (min after max: ranges read from files may be odd).
      const float d = std::min(std::max(dt, -range[0]), 1.0f - range[1]);
      range[0] += d;
      range[1] += d;
      break;
    }
  }
}

bool qualifier_is_default(const Qualifier& q) {
  // Values are compared exactly, so the smallest departure from a default counts as a change.
  const Qualifier d{};
  return !q.on && q.hue == d.hue && q.hue_width == d.hue_width && q.soft == d.soft && !q.invert &&
         q.chroma == d.chroma && q.lum == d.lum;
}
