/*
 * Thins the matching cells by a fixed stride. The limit is approximate: 10000 matches with limit
 * 1500 give stride 6 and 1667 samples.
 */
#include "heal/sample_cells.h"

#include <algorithm>

std::vector<CellXY> sample_cells(std::span<const uint8_t> flags, uint64_t w, uint8_t value, uint64_t count,
                                 uint64_t limit) {
  std::vector<CellXY> out;
  if (w == 0) return out;
  const uint64_t stride = std::max<uint64_t>(1, limit == 0 ? count : count / limit);
  uint64_t number = 0;
  for (uint64_t k = 0; k < flags.size(); ++k) {
    if (flags[k] != value) continue;
    if (number % stride == 0) out.emplace_back(k % w, k / w);
    ++number;
  }
  return out;
}
