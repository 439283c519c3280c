#pragma once
// The two orderings the aberration measurement needs on its large lists, done in parallel with the results of
// the serial standard algorithms.
#include <cstddef>
#include <span>
#include <vector>

#include "develop/ca.h"

namespace ca {

// The value std::nth_element would place at `rank` of v (rank < v.size()), for values that are neither NaN nor
// negative zero; v is left as it is.
float value_at_rank(std::span<const float> v, size_t rank);

// What std::stable_sort gives for the samples ordered by the IEEE total order of their r2.
void stable_sort_by_radius(std::vector<CaSample>& samples);

}  // namespace ca
