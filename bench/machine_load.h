#pragma once
// What the machine was doing around a comparison: its load averages (from /proc/loadavg) when the benchmark began
// and when it ended, and the processors this process may run on (taskset narrows them, and the sides it starts
// inherit that). On a shared machine the times are read against these; compare ratios of one run, not times.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

namespace bench_load {

struct Load {
  double one = 0, five = 0, fifteen = 0;
};

inline Load now() {
  Load l;
  std::ifstream("/proc/loadavg") >> l.one >> l.five >> l.fifteen;
  return l;
}

inline int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// Made when the benchmark starts; report() adds the counters load_start and load_end (one-minute averages) and
// cores, and prints both readings whole to standard error beside the table, under the benchmark's name.
class Watch {
 public:
  explicit Watch(std::string name) : name_(std::move(name)), start_(now()) {}
  void report(benchmark::State& state) const {
    const Load end = now();
    state.counters["load_start"] = start_.one;
    state.counters["load_end"] = end.one;
    state.counters["cores"] = usable_processors();
    std::fprintf(stderr, "%s: load %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end, %d processors\n",
                 name_.c_str(), start_.one, start_.five, start_.fifteen, end.one, end.five, end.fifteen,
                 usable_processors());
  }

 private:
  std::string name_;
  Load start_;
};

}  // namespace bench_load
