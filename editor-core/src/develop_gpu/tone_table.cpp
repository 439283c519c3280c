/*
 * Measures the table's local steepness by differencing log2 values across a window clipped at both
 * ends.
 */
#include "develop_gpu/tone_table.h"

#include <algorithm>
#include <cmath>

namespace develop_gpu {

std::vector<float> tone_table_slopes(const std::vector<float>& table) {
  const size_t n = table.size();
  std::vector<float> s(n, 1.0f);
  auto l2 = [](float v) { return std::log2(std::max(v, 1e-9f)); };
  for (size_t j = 0; j < n; ++j) {
    const size_t lo = j - std::min<size_t>(j, 26), hi = std::min(j + 26, n - 1);
    // Entry 0 spans 0 to 26, so 26 steps divide its rise; a one-entry table keeps 1.
    if (lo < hi) s[j] = (l2(table[hi]) - l2(table[lo])) / (static_cast<float>(hi - lo) * 0.009770396f);
  }
  return s;
}

}  // namespace develop_gpu
