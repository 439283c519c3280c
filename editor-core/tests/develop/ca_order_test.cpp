// The aberration measurement's orderings run in parallel: they must give what the serial standard algorithms
// give, on lists with many equal values, runs that do not divide evenly and lists too short to split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "develop/ca_order.h"

namespace {

int32_t total_key(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i < 0 ? (i ^ 0x7FFFFFFF) : i;
}

}  // namespace

TEST(CaOrder, ValueAtRankIsWhatNthElementPlacesThere) {
  std::mt19937 rng(5);
  struct Case {
    size_t n;
    int kind;  // 0 spread, 1 few distinct values, 2 tiny and huge, 3 negatives mixed in
  } cases[] = {{1, 0}, {2, 1}, {100, 0}, {1000, 1}, {300001, 0}, {600000, 1}, {70000, 2}, {5000, 3}};
  for (const Case& c : cases) {
    std::vector<float> v(c.n);
    for (float& x : v) {
      const uint32_t r = rng();
      x = c.kind == 0   ? float(r % 1000000) / 7.0f + 1e-3f
          : c.kind == 1 ? float(r % 5) * 0.25f + 0.5f
          : c.kind == 2 ? ((r & 1) ? 1e-30f * float(r % 9 + 1) : 3e30f * float(r % 7 + 1))
                        : float(int(r % 2001) - 1000) * 0.01f + 0.005f;
    }
    for (size_t rank : {size_t(0), c.n / 2, 47 * c.n / 50, c.n - 1}) {
      std::vector<float> w = v;
      std::nth_element(w.begin(), w.begin() + ptrdiff_t(rank), w.end());
      ASSERT_EQ(ca::value_at_rank(v, rank), w[rank]) << c.n << " kind " << c.kind << " rank " << rank;
    }
  }
}

TEST(CaOrder, RadiusSortEqualsOneStableSort) {
  std::mt19937 rng(9);
  for (size_t n : {0, 1, 4095, 4097, 65537, 240000}) {
    std::vector<ca::CaSample> s(n);
    for (size_t i = 0; i < n; ++i)
      s[i] = {double(i), float(rng() % 100), float(i % 7), float(rng() % 300) / 299.0f};  // many equal radii
    std::vector<ca::CaSample> want = s;
    std::stable_sort(want.begin(), want.end(),
                     [](const ca::CaSample& a, const ca::CaSample& b) { return total_key(a.r2) < total_key(b.r2); });
    const std::vector<uint32_t> order = ca::radius_order(s);
    ASSERT_EQ(order.size(), want.size());
    for (size_t i = 0; i < n; ++i)
      ASSERT_TRUE(s[order[i]].g == want[i].g && s[order[i]].r2 == want[i].r2) << n << " at " << i;
  }
}
