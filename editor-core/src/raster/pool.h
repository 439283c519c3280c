#pragma once
// The shared data-parallel pool and the parallel-loop helpers every pixel loop uses.
//
// A loop runs on the pool of the thread that starts it: inside a job's private pool it stays there (so every
// kernel sees the job's cancellation); started anywhere else it runs on the shared pool.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace pool {

// Threads of the shared pool: max(2, processors - 1), 2 when the system reports none.
unsigned shared_pool_threads(unsigned processors);

// The process-wide pool; threads are named "background-<index>". Built on first use.
tbb::task_arena& shared_pool();

// True while the calling thread works inside a private job pool or the shared pool.
bool in_pool();
// Marks the calling thread as inside (or leaving) a pool; used by the pool observers.
void set_in_pool(bool inside);

// Runs f on the pool of the calling thread: directly when it is already a pool thread, else on the shared pool.
template <class F>
decltype(auto) on_current_pool(F&& f) {
  if (in_pool()) return std::forward<F>(f)();
  return shared_pool().execute(std::forward<F>(f));
}

// Parallel loop over [0, n): f(i) for each index, on the pool of the calling thread.
template <class F>
void parallel_for(size_t n, F&& f) {
  if (n == 0) return;
  if (n == 1) {
    f(size_t{0});
    return;
  }
  on_current_pool([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) f(i);
    });
  });
}

// Parallel loop over [0, n) in chunks: f(begin, end).
template <class F>
void parallel_for_chunks(size_t n, size_t grain, F&& f) {
  if (n == 0) return;
  on_current_pool([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain == 0 ? 1 : grain),
                      [&](const tbb::blocked_range<size_t>& r) { f(r.begin(), r.end()); });
  });
}

// Maps [0, n) in parallel and gathers the results in index order.
template <class F>
auto map_collect(size_t n, F&& f) -> std::vector<decltype(f(size_t{0}))> {
  using R = decltype(f(size_t{0}));
  std::vector<R> out(n);
  parallel_for(n, [&](size_t i) { out[i] = f(i); });
  return out;
}

}  // namespace pool
