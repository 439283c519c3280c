/*
 * Fits three rotation angles that straighten a set of lines. auto_upright either hands the guides
 * to solve_from_lines or sorts the detected segments into near-vertical and near-horizontal ones
 * weighted by length, and both routes end in solve_lines. There, residual measures how far each
 * line is from its wanted axis under the current angles, and solve_system yields the next step.
 * Nothing is kept between calls.
 */
#include "perspective/auto_upright.h"

#include <algorithm>
#include <cmath>

#include "perspective/homography.h"

namespace perspective {

namespace {

constexpr double LIMIT = 0.6981317007977318;  // 40 degrees

// Signed sine of the angle between the mapped line and its wanted axis: 0 when straight, 0.5 in
// size when 30 degrees off, whatever the line's length.
double residual(const WeightedLine& l, const std::array<double, 3>& p) {
  const Homography h = rotation_homography(p);
  const auto a = map_point(h, l.x0, l.y0);
  const auto b = map_point(h, l.x1, l.y1);
  if (!a || !b) return 1.0;  // sent behind the camera: the largest residual
  const double dx = b->first - a->first, dy = b->second - a->second;
  const double d = std::max(std::hypot(dx, dy), 1e-12);
  return l.horizontal ? dy / d : dx / d;
}

// Gauss-Jordan with partial pivoting on [A | g]; false when a pivot is below 1e-15.
bool solve_system(std::vector<std::vector<double>> rows, std::vector<double>& x) {
  const size_t n = rows.size();
  std::vector<bool> pivoted(n, false);
  std::vector<size_t> pivot_of(n);
  for (size_t col = 0; col < n; ++col) {
    size_t best = n;
    double best_abs = -1;
    // Rows are never swapped: pivoted marks the used ones and pivot_of records which row solved
    // which column. On a tie the later row wins. NaN fails the comparison, so a column of NaN
    // leaves best at n and the solve returns false.
    for (size_t r = 0; r < n; ++r)
      if (!pivoted[r] && std::abs(rows[r][col]) >= best_abs) best = r, best_abs = std::abs(rows[r][col]);
    if (best == n || !(best_abs >= 1e-15)) return false;
    pivoted[best] = true;
    pivot_of[col] = best;
    const double pv = rows[best][col];
    for (double& v : rows[best]) v /= pv;
    for (size_t r = 0; r < n; ++r) {
      if (r == best) continue;
      const double f = rows[r][col];
      if (f == 0) continue;
      for (size_t c = 0; c <= n; ++c) rows[r][c] -= f * rows[best][c];
    }
  }
  x.assign(n, 0);
  for (size_t col = 0; col < n; ++col) x[col] = rows[pivot_of[col]][n];
  return true;
}

}  // namespace

std::array<double, 3> solve_lines(const std::vector<WeightedLine>& lines, bool solve_a, bool solve_b, double lambda) {
  std::array<double, 3> p{0, 0, 0};
  if (lines.empty()) return p;
  std::vector<int> active;
  if (solve_a) active.push_back(0);
  if (solve_b) active.push_back(1);
  active.push_back(2);
  const size_t n = active.size();
  double mu = 0.001, c = 0.12;
  std::vector<double> s(lines.size()), r(lines.size());
  // Reads s by reference, so it needs the weights set at the top of the iteration; the old and the
  // new angles are then judged by the same weights.
  auto cost = [&](const std::array<double, 3>& q) {
    double e = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const double ri = residual(lines[i], q);
      e += s[i] * ri * ri;
    }
    for (int k : active) e += lambda * q[k] * q[k];
    return e;
  };
  for (int it = 0; it < 60; ++it) {
    // From iteration 16 outliers count for much less: a line with residual 0.12 keeps half its
    // weight at c = 0.12 but only about 0.15 of it at 0.05.
    if (it > 15) c = 0.05;
    for (size_t i = 0; i < lines.size(); ++i) {
      r[i] = residual(lines[i], p);
      s[i] = lines[i].weight / ((r[i] / c) * (r[i] / c) + 1.0);
    }
    std::vector<std::vector<double>> J(lines.size(), std::vector<double>(n));
    for (size_t k = 0; k < n; ++k) {
      std::array<double, 3> q = p;
      q[active[k]] += 0.00001;
      for (size_t i = 0; i < lines.size(); ++i) J[i][k] = (residual(lines[i], q) - r[i]) / 0.00001;
    }
    std::vector<std::vector<double>> A(n, std::vector<double>(n, 0));
    std::vector<double> g(n, 0);
    for (size_t k = 0; k < n; ++k) {
      for (size_t l = 0; l < n; ++l)
        for (size_t i = 0; i < lines.size(); ++i) A[k][l] += s[i] * J[i][k] * J[i][l];
      // Together with the matching term in g this pulls the angles towards 0, which settles those
      // the lines barely determine.
      A[k][k] += lambda;
      for (size_t i = 0; i < lines.size(); ++i) g[k] += s[i] * J[i][k] * r[i];
      g[k] += lambda * p[active[k]];
    }
    const double e0 = cost(p);
    bool ok = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::vector<std::vector<double>> rows(n, std::vector<double>(n + 1));
      for (size_t k = 0; k < n; ++k) {
        for (size_t l = 0; l < n; ++l) rows[k][l] = A[k][l];
        // A larger mu shortens the step. A rejected step multiplies it by 10 and an accepted one
        // by 0.3, and the value carries over to the next iteration.
        rows[k][k] = A[k][k] * (1.0 + mu) + 1e-12;
        rows[k][n] = g[k];
      }
      std::vector<double> delta;
      if (!solve_system(std::move(rows), delta)) break;  // the whole iteration fails
      std::array<double, 3> cand = p;
      for (size_t k = 0; k < n; ++k) cand[active[k]] = std::clamp(p[active[k]] - delta[k], -LIMIT, LIMIT);
      if (cost(cand) < e0) {
        p = cand;
        mu = std::max(0.3 * mu, 1e-7);
        ok = true;
        break;
      }
      mu *= 10;
    }
    // Earlier failures do not end the fit, because the weights still change at iteration 16 and mu
    // has grown for another try.
    if (!ok && it >= 17) break;
  }
  return p;
}

std::array<double, 3> solve_from_lines(const std::vector<std::array<double, 4>>& guides) {
  std::vector<WeightedLine> lines;
  size_t vertical = 0;
  for (const auto& gd : guides) {
    const double dx = gd[2] - gd[0], dy = gd[3] - gd[1];
    if (!(std::hypot(dx, dy) > 0.0001)) continue;
    // The angle is measured from the vertical, so a guide at exactly 45 degrees counts as
    // horizontal.
    const bool horizontal = std::atan2(std::abs(dx), std::abs(dy)) >= std::acos(-1.0) / 4;
    vertical += !horizontal;
    lines.push_back(WeightedLine{gd[0], gd[1], gd[2], gd[3], 1.0, horizontal});
  }
  if (lines.empty()) return {0, 0, 0};
  const size_t n = lines.size(), v = vertical;
  // Frees only the angles the guides can determine. One guide gives roll alone, two vertical ones
  // add the first angle, two horizontal ones add the second, and one of each frees all three.
  const bool solve_a = v >= 1 && n >= 2;
  const bool solve_b = (v >= 1 && n > v) || (v == 0 && n >= 2);
  return solve_lines(lines, solve_a, solve_b, 0.000001);
}

UprightResult auto_upright(PerspectiveMode mode, const std::vector<LineSegment>& segments,
                           const std::vector<std::array<double, 4>>& guides) {
  UprightResult out;
  if (mode == PerspectiveMode::Off) return out;
  if (mode == PerspectiveMode::Guided) {
    out.angles = solve_from_lines(guides);
    return out;
  }
  // Stays false when segments exist but the angle limits below reject them all; the angles are
  // zero in both cases.
  out.no_lines = segments.empty();
  constexpr double D30 = 0.5235987755982988, D12 = 0.20943951023931956, D10 = 0.17453292519943295;
  const double vlim = mode == PerspectiveMode::Level ? D12 : D30;
  const double hlim = mode == PerspectiveMode::Level ? D12 : (mode == PerspectiveMode::Vertical ? D10 : D30);
  const double hweight = mode == PerspectiveMode::Vertical ? 0.3 : 1.0;
  std::vector<WeightedLine> lines;
  double total = 0, horizontal_total = 0;
  for (const LineSegment& sg : segments) {
    const double dx = sg.x1 - sg.x0, dy = sg.y1 - sg.y0;
    // alpha is the angle from the vertical and beta from the horizontal. They add up to 90 degrees
    // and no limit exceeds 30, so a segment cannot fit both classes, and one near 45 degrees is
    // dropped.
    const double alpha = std::atan2(std::abs(dx), std::abs(dy));
    const double beta = std::acos(-1.0) / 2 - alpha;
    const double len = std::hypot(dx, dy);
    if (alpha < vlim) {
      lines.push_back(WeightedLine{sg.x0, sg.y0, sg.x1, sg.y1, len, false});
      total += len;
    } else if (beta < hlim) {
      lines.push_back(WeightedLine{sg.x0, sg.y0, sg.x1, sg.y1, hweight * len, true});
      total += hweight * len;
      horizontal_total += hweight * len;
    }
  }
  if (lines.empty()) return out;
  // lambda scales with the total weight, so the pull towards 0 keeps the same strength relative to
  // the lines however many or long they are.
  const double base = std::max(total, 0.000001);
  switch (mode) {
    case PerspectiveMode::Level:
      out.angles = solve_lines(lines, false, false, base * 0.0001);
      break;
    case PerspectiveMode::Vertical:
      out.angles = solve_lines(lines, true, false, base * 0.0001);
      break;
    case PerspectiveMode::Full:
      out.angles = solve_lines(lines, true, true, base * 0.0001);
      break;
    default: {
      // The most cautious case: a pull 200 times stronger than in the others, the second angle
      // only when horizontals hold over 35% of the weight, and a tighter bound of 25 degrees.
      out.angles = solve_lines(lines, true, horizontal_total > 0.35 * total, base * 0.02);
      constexpr double D25 = 0.4363323129985824;
      for (double& a : out.angles) a = std::clamp(a, -D25, D25);
    }
  }
  return out;
}

}  // namespace perspective
