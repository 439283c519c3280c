#pragma once
// The automatic and guided perspective modes: lines of the photo (or the user's guides) turned into the camera
// angles (tilt, turn, roll) that make them vertical or horizontal, by a robust damped least-squares fit.
#include <array>
#include <cstdint>
#include <vector>

#include "perspective/detect_lines.h"
#include "perspective/settings.h"

namespace perspective {

struct WeightedLine {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // normalised
  double weight = 1;
  bool horizontal = false;  // should become horizontal (else vertical)
};

struct UprightResult {
  std::array<double, 3> angles{};  // a, b, g in radians
  bool no_lines = false;           // an automatic mode was given no segment at all
};

// Off: nothing; Guided: from the guides; the other modes pick and weigh the detected segments.
UprightResult auto_upright(PerspectiveMode mode, const std::vector<LineSegment>& segments,
                           const std::vector<std::array<double, 4>>& guides);
std::array<double, 3> solve_from_lines(const std::vector<std::array<double, 4>>& guides);
// Every returned angle lies within 40 degrees; no line gives (0, 0, 0).
std::array<double, 3> solve_lines(const std::vector<WeightedLine>& lines, bool solve_a, bool solve_b, double lambda);

}  // namespace perspective
