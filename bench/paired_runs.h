#pragma once
// Two sides of a comparison timed alternately in one process (so both see the same machine state), reported as
// their medians and their ratio (first / second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace paired_runs {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `ours` and `reference` `rounds` times each, in alternating order, per benchmark iteration; the counters
// "<ours_name>_ms", "<reference_name>_ms" and "ratio" hold the medians and ours / reference.
inline void alternate(benchmark::State& state, int rounds, const std::string& ours_name,
                      const std::function<void()>& ours, const std::string& reference_name,
                      const std::function<void()>& reference) {
  std::vector<double> ta, tb;
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      if (i % 2 == 0) {
        ta.push_back(seconds(ours));
        tb.push_back(seconds(reference));
      } else {
        tb.push_back(seconds(reference));
        ta.push_back(seconds(ours));
      }
    }
    state.SetIterationTime(median(ta));
  }
  state.counters[ours_name + "_ms"] = median(ta) * 1e3;
  state.counters[reference_name + "_ms"] = median(tb) * 1e3;
  state.counters["ratio"] = median(ta) / median(tb);
}

}  // namespace paired_runs
