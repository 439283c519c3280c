/*
 * Solves a linear system in place: forward elimination clears the entries below each pivot, then
 * back substitution finds the unknowns from the last to the first.
 */
#include "pano/geom/solve.h"

#include <cmath>
#include <utility>

namespace pano::geom {

std::optional<std::vector<double>> solve_linear(std::vector<double> a, std::vector<double> b, size_t n) {
  // Longer inputs are accepted; only the leading n * n and n entries are used.
  if (a.size() < n * n || b.size() < n) return std::nullopt;
  for (size_t i = 0; i < n; ++i) {
    size_t pivot = i;
    double best = std::fabs(a[i * n + i]);
    for (size_t k = i + 1; k < n; ++k) {
      const double m = std::fabs(a[k * n + i]);
      if (m >= best) {
        best = m;
        pivot = k;
      }
    }
    // A NaN pivot fails here as well: the comparison is false.
    if (!(best >= 1e-14)) return std::nullopt;
    // The right-hand side moves with its row, or the equations would get each other's targets.
    if (pivot != i) {
      for (size_t c = 0; c < n; ++c) std::swap(a[i * n + c], a[pivot * n + c]);
      std::swap(b[i], b[pivot]);
    }
    for (size_t k = i + 1; k < n; ++k) {
      const double factor = a[k * n + i] / a[i * n + i];
      if (factor == 0.0) continue;
      for (size_t c = i; c < n; ++c) a[k * n + c] -= factor * a[i * n + c];
      b[k] -= factor * b[i];
    }
  }
  std::vector<double> x(n, 0.0);
  // The test comes before the decrement, so the unsigned index visits n - 1 down to 0 and stops
  // without wrapping into the body.
  for (size_t i = n; i-- > 0;) {
    double s = b[i];
    for (size_t c = i + 1; c < n; ++c) s -= a[i * n + c] * x[c];
    x[i] = s / a[i * n + i];
  }
  return x;
}

}  // namespace pano::geom
