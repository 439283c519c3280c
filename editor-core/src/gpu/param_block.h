#pragma once
// A kernel's parameter block as the floats of its buffer: the C++ struct names its members as the kernel's
// block does, in the same order, so each value is filled by name instead of by place.
#include <cstring>
#include <type_traits>
#include <vector>

namespace gpu {

template <class P>
std::vector<float> floats_of(const P& p) {
  static_assert(std::is_trivially_copyable_v<P> && sizeof(P) % sizeof(float) == 0);
  std::vector<float> v(sizeof(P) / sizeof(float));
  std::memcpy(v.data(), &p, sizeof(P));
  return v;
}

}  // namespace gpu
