#pragma once
// A small dense linear solver for the stitch's normal equations.
#include <cstddef>
#include <optional>
#include <vector>

namespace pano::geom {

// Solves a x = b for the n x n row-major matrix a by Gaussian elimination with partial pivoting (on equal
// magnitudes the later row). None when a pivot's magnitude is below 1e-14. Both inputs are consumed.
std::optional<std::vector<double>> solve_linear(std::vector<double> a, std::vector<double> b, size_t n);

}  // namespace pano::geom
