#include "pano/blend/covered_rect.h"

#include <vector>

namespace pano::blend {

// Column heights of set cells ending at each row, and per row the largest rectangle under that skyline by the
// stack of rising heights.
CoveredRect largest_covered_rect(std::span<const uint8_t> grid, uint64_t n, uint64_t m) {
  CoveredRect best;
  if (n == 0 || m == 0 || grid.size() / n < m) return best;
  uint64_t best_area = 0;
  bool any = false;
  std::vector<uint64_t> height(n, 0), stack;
  stack.reserve(n + 1);
  for (uint64_t r = 0; r < m; ++r) {
    for (uint64_t j = 0; j < n; ++j) height[j] = grid[r * n + j] != 0 ? height[j] + 1 : 0;
    stack.clear();
    for (uint64_t j = 0; j <= n; ++j) {
      const uint64_t value = j < n ? height[j] : 0;
      while (!stack.empty() && height[stack.back()] > value) {
        const uint64_t h = height[stack.back()];
        stack.pop_back();
        const uint64_t left = stack.empty() ? 0 : stack.back() + 1;
        const uint64_t area = (j - left) * h;
        if (!any || area > best_area) {
          any = true;
          best_area = area;
          best = {false, left, r + 1 - h, j, r + 1};
        }
      }
      stack.push_back(j);
    }
  }
  best.found = any && best_area != 0;
  if (!best.found) best = {};
  return best;
}

}  // namespace pano::blend
