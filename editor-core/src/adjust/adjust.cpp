#include "adjust/adjust.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "color/srgb_table.h"

namespace adjust {

float linear_brightness(const std::array<float, 3>& rgb) {
  auto l = color::srgb_to_linear_rgb(rgb);
  return (l[0] + l[1]) + l[2];
}

namespace {
// A float's bits as a signed integer ordered like the IEEE 754 total order.
inline int32_t total_order_key(float v) {
  int32_t k = std::bit_cast<int32_t>(v);
  return k ^ static_cast<int32_t>(static_cast<uint32_t>(k >> 31) >> 1);
}
}  // namespace

void sort_brightest_first(std::vector<const std::array<float, 3>*>& samples) {
  std::stable_sort(samples.begin(), samples.end(), [](const auto* a, const auto* b) {
    return total_order_key(linear_brightness(*a)) > total_order_key(linear_brightness(*b));
  });
}

}  // namespace adjust
