#pragma once
// The slopes of the development's tone table, which the tone curve pass reads beside the table itself.
#include <vector>

namespace develop_gpu {

// Each entry's slope in log2 units per stop, over a window of 26 entries each side.
std::vector<float> tone_table_slopes(const std::vector<float>& table);

}  // namespace develop_gpu
