#pragma once
// Two ways of doing one job timed alternately in one process (which one goes first alternating too), the
// median of each reported with the ratio ours / reference: below 1 means Kestrava is ahead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench_alternating {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `reference` answers whether it worked; a failure is reported with `why_failed`.
inline void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<bool()>& reference,
                    const std::function<const char*()>& why_failed, int rounds = 5) {
  std::vector<double> a, b;
  bool ok = true;
  const auto ref = [&] { ok = reference() && ok; };
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      if (r % 2 == 0) {
        a.push_back(seconds(ours));
        b.push_back(seconds(ref));
      } else {
        b.push_back(seconds(ref));
        a.push_back(seconds(ours));
      }
    }
    state.SetIterationTime(median(a));
  }
  if (!ok) state.SkipWithError(why_failed());
  state.counters["ours_ms"] = median(a) * 1e3;
  state.counters["ref_ms"] = median(b) * 1e3;
  state.counters["ratio"] = median(a) / median(b);
}

}  // namespace bench_alternating
