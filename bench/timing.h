#pragma once
// The clock and the middle value of the benchmarks that time both sides of a comparison themselves.
#include <algorithm>
#include <chrono>
#include <vector>

namespace bench_timing {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Wall-clock seconds of one call.
template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench_timing
