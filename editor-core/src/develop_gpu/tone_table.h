#pragma once
// The look's tone curve as a table of 2048 levels over -16..+4 stops of scene light, and its slopes, which the
// tone curve pass reads. Only the colour curve is here: a black-and-white print curve is not built yet and is
// refused.
#include <vector>

#include "develop/develop.h"
#include "gpu/error.h"

namespace develop_gpu {

inline constexpr size_t TONE_ENTRIES = 2048;

// The base curve with slope factor k, shifted by `shift` stops.
std::vector<float> base_tone_table(float k, float shift);
// The table of a colour development; Failed (logged) for a black-and-white one.
gpu::Result<std::vector<float>> tone_curve_table(const Develop& d);
// Each entry's slope in log2 units per stop, over a window of 26 entries each side.
std::vector<float> tone_table_slopes(const std::vector<float>& table);

}  // namespace develop_gpu
