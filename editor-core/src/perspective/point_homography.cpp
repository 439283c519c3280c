#include "perspective/point_homography.h"

#include <cmath>
#include <utility>

namespace perspective {

std::optional<Homography> homography_from_points(const std::array<PointPair, 4>& from,
                                                 const std::array<PointPair, 4>& to) {
  // Eight equations in h0..h7, two per pair; the ninth column is the right-hand side.
  std::array<std::array<double, 9>, 8> m{};
  for (size_t i = 0; i < 4; ++i) {
    const double x = from[i][0], y = from[i][1], X = to[i][0], Y = to[i][1];
    m[2 * i] = {x, y, 1, 0, 0, 0, -X * x, -X * y, X};
    m[2 * i + 1] = {0, 0, 0, x, y, 1, -Y * x, -Y * y, Y};
  }
  // Gauss-Jordan with partial pivoting; on a tie the lowest row wins.
  for (size_t c = 0; c < 8; ++c) {
    size_t pivot = c;
    for (size_t r = c; r < 8; ++r)
      if (std::fabs(m[r][c]) >= std::fabs(m[pivot][c])) pivot = r;
    if (!(std::fabs(m[pivot][c]) >= 1e-12)) return std::nullopt;
    std::swap(m[pivot], m[c]);
    for (size_t r = 0; r < 8; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      if (f == 0.0) continue;
      for (size_t k = c; k < 9; ++k) m[r][k] -= f * m[c][k];
    }
  }
  Homography h{};
  for (size_t i = 0; i < 8; ++i) h[i] = m[i][8] / m[i][i];
  h[8] = 1.0;
  for (double v : h)
    if (!std::isfinite(v)) return std::nullopt;
  return h;
}

}  // namespace perspective
