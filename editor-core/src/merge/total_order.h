#pragma once
// Floats compared in their total order, so NaNs have a fixed place and sorts of the merge never depend on the
// input order of equal or unordered values.
#include <cstdint>
#include <cstring>

namespace merge {

inline bool total_less(float a, float b) {
  auto key = [](float v) {
    int32_t i;
    std::memcpy(&i, &v, sizeof i);
    return i ^ ((i >> 31) & 0x7FFFFFFF);
  };
  return key(a) < key(b);
}

}  // namespace merge
