#pragma once
// The two orderings the aberration measurement needs on its large lists, done in parallel with the results of
// the serial standard algorithms.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "develop/ca.h"

namespace ca {

// The value std::nth_element would place at `rank` of v (rank < v.size()), for values that are neither NaN nor
// negative zero; v is left as it is.
float value_at_rank(std::span<const float> v, size_t rank);

// The samples' indices in the order std::stable_sort gives them by the IEEE total order of their r2: a radix sort,
// each pass counted and scattered chunk by chunk in parallel, so that equal keys keep their order.
std::vector<uint32_t> radius_order(std::span<const CaSample> samples);

}  // namespace ca
