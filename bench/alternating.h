#pragma once
// Two ways of doing one job timed alternately in one process (which one goes first alternating too), the
// median of each reported with the ratio ours / reference: below 1 means Kestrava is ahead.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "timing.h"

namespace bench_alternating {

// `reference` answers whether it worked; a failure is reported with `why_failed`.
inline void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<bool()>& reference,
                    const std::function<const char*()>& why_failed, int rounds = 5) {
  std::vector<double> a, b;
  bool ok = true;
  const auto ref = [&] { ok = reference() && ok; };
  for (auto _ : state) {
    bench_timing::alternate_rounds(rounds, ours, ref, a, b);
    state.SetIterationTime(bench_timing::median(a));
  }
  if (!ok) state.SkipWithError(why_failed());
  state.counters["ours_ms"] = bench_timing::median(a) * 1e3;
  state.counters["ref_ms"] = bench_timing::median(b) * 1e3;
  state.counters["ratio"] = bench_timing::median(a) / bench_timing::median(b);
}

}  // namespace bench_alternating
