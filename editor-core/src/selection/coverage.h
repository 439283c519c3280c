#pragma once
// Anti-aliased coverage of closed point rings on a pixel grid, filled together by the even-odd rule.
#include <cstdint>
#include <vector>

#include "selection/shape.h"

// A width x height row-major grid of coverage 0..1. Exact across each pixel, four sub-rows down it; rings
// under 3 points, horizontal edges and edges with a non-finite y add nothing; points outside are clipped.
std::vector<float> fill_polygon_rings(const std::vector<Ring>& rings, uint64_t width, uint64_t height);

// A run of one coverage value c over columns [x0, x1) of a row; columns outside every run have coverage 0.
struct CoverageRun {
  uint64_t x0, x1;
  float c;
};

// Exactly fill_polygon_rings's values as runs per grid row: rows in parallel, no grid allocated. Runs are in
// column order, never hold 0 and neighbours differ.
std::vector<std::vector<CoverageRun>> polygon_row_runs(const std::vector<Ring>& rings, uint64_t width,
                                                       uint64_t height);

// Appends the run [x0, x1) of c to a row: zeros are dropped and a run equal to its left neighbour joins it.
inline void push_run(std::vector<CoverageRun>& row, uint64_t x0, uint64_t x1, float c) {
  if (x0 >= x1 || c == 0.0f) return;
  if (!row.empty() && row.back().x1 == x0 && row.back().c == c) {
    row.back().x1 = x1;
    return;
  }
  row.push_back({x0, x1, c});
}
