#pragma once
// The largest rectangle of set cells in a grid of bytes: the auto crop's search over the blocks the blend covers.
#include <cstdint>
#include <span>

namespace pano::blend {

// Columns x0 .. x1 - 1 and rows y0 .. y1 - 1 of the grid.
struct CoveredRect {
  bool found = false;
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const CoveredRect&) const = default;
};

// `grid` holds n columns by m rows, row-major; a non-zero byte is a set cell. Of rectangles of equal area the
// one met first is kept: the earliest bottom row, then the one the row's scan closes first.
CoveredRect largest_covered_rect(std::span<const uint8_t> grid, uint64_t n, uint64_t m);

}  // namespace pano::blend
