#pragma once
// The clock and the middle value of the benchmarks that time both sides of a comparison themselves.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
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

// Runs both sides `rounds` times each, alternating which goes first, and adds their times to ta and tb. The turn
// is taken from how many times ta already holds, so one round per benchmark iteration alternates too.
template <class A, class B>
void alternate_rounds(int rounds, A&& ours, B&& theirs, std::vector<double>& ta, std::vector<double>& tb) {
  for (int i = 0; i < rounds; ++i) {
    if (ta.size() % 2 == 0) {
      ta.push_back(seconds(ours));
      tb.push_back(seconds(theirs));
    } else {
      tb.push_back(seconds(theirs));
      ta.push_back(seconds(ours));
    }
  }
}

// Round `round` of several sides: each runs once, the first being side round % n and the rest following in turn,
// so every side goes first as often as the others over n rounds.
inline void rotated_round(size_t round, const std::vector<std::function<void()>>& sides) {
  for (size_t k = 0; k < sides.size(); ++k) sides[(round + k) % sides.size()]();
}

}  // namespace bench_timing
