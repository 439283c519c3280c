#include "row_ranges.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include <sched.h>

unsigned ov_processors() {
  unsigned p = std::thread::hardware_concurrency();
  return p == 0 ? 1 : p;
}

void ov_row_ranges(int64_t total, int64_t chunk, const std::function<void(int, int64_t, int64_t)>& f) {
  if (total <= 0) return;
  if (chunk < 1) chunk = 1;
  struct Range {
    int part;
    int64_t start, end;
  };
  std::vector<Range> ranges;
  for (int64_t k = 0; k * chunk < total; ++k)
    ranges.push_back({static_cast<int>(k), k * chunk, std::min((k + 1) * chunk, total)});
  std::vector<std::exception_ptr> errors(ranges.size());
  auto run = [&](size_t i) {
    try {
      f(ranges[i].part, ranges[i].start, ranges[i].end);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  size_t inline_from = ranges.size();
  for (size_t i = 1; i < ranges.size(); ++i) {
    try {
      threads.emplace_back(run, i);
    } catch (...) {
      inline_from = i;
      break;
    }
  }
  run(0);
  for (size_t i = inline_from; i < ranges.size(); ++i) run(i);
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

namespace {

// The processors this process may run on: fewer than the machine's under an affinity mask or a container's
// limit, where ranges one a machine's processor would leave the last few to run after the rest.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return ov_processors();
  const int n = CPU_COUNT(&set);
  return n > 0 ? std::min<unsigned>(static_cast<unsigned>(n), ov_processors()) : ov_processors();
}

}  // namespace

int64_t ov_ranges_chunk(int64_t total) {
  int64_t n = std::min<int64_t>(usable_processors(), 8);
  return (total + n - 1) / n;
}

