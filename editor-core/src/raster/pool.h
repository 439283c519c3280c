#pragma once
// The shared data-parallel pool and the parallel-loop helpers every pixel loop uses.
//
// A loop runs on the pool of the thread that starts it: inside a job's private pool it stays there (so every
// kernel sees the job's cancellation); started anywhere else it runs on the shared pool.
//
// The loops are type-erased at the chunk: the body is instantiated here, with every per-index call inlined,
// and oneTBB is only seen by pool.cpp, which hands out the chunks.
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace pool {

// Threads of the shared pool: max(2, processors - 1), 2 when the system reports none.
unsigned shared_pool_threads(unsigned processors);

// Starts the shared pool's threads and waits (at most about 20 ms) until each has entered it: at start-up this
// comes before the graphics driver loads, as no thread can start while a library loads.
void start_shared_threads();

// True while the calling thread works inside a private job pool or the shared pool.
bool in_pool();
// Marks the calling thread as inside (or leaving) a pool; used by the pool observers.
void set_in_pool(bool inside);

// A chunk body: body(context, begin, end).
using ChunkFn = void (*)(void* context, size_t begin, size_t end);

// [0, n) split into chunks of at least `grain` indices, run on the pool of the calling thread (directly when it
// is already a pool thread, else on the shared pool); returns when every chunk is done.
void run_chunks(size_t n, size_t grain, ChunkFn body, void* context);

// Parallel loop over [0, n): f(i) for each index, on the pool of the calling thread.
template <class F>
void parallel_for(size_t n, F&& f) {
  if (n == 0) return;
  if (n == 1) {
    f(size_t{0});
    return;
  }
  using Fn = std::remove_reference_t<F>;
  run_chunks(
      n, 1,
      [](void* c, size_t begin, size_t end) {
        Fn& fn = *static_cast<Fn*>(c);
        for (size_t i = begin; i != end; ++i) fn(i);
      },
      const_cast<void*>(static_cast<const void*>(&f)));
}

// Parallel loop over [0, n) in chunks: f(begin, end).
template <class F>
void parallel_for_chunks(size_t n, size_t grain, F&& f) {
  if (n == 0) return;
  using Fn = std::remove_reference_t<F>;
  run_chunks(
      n, grain == 0 ? 1 : grain,
      [](void* c, size_t begin, size_t end) { (*static_cast<Fn*>(c))(begin, end); },
      const_cast<void*>(static_cast<const void*>(&f)));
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
