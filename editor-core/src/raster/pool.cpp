/*
 * Runs parallel loops on one process-wide arena, or in the arena the calling thread is already
 * inside. Observers keep a per-thread depth as threads enter and leave, and the loop runner reads
 * it to choose between the two. That is how loops started within a job's private pool stay there,
 * because its observer reports through the same depth.
 */
#include "raster/pool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/threads.h"

namespace pool {

namespace {
// A count rather than a flag: a thread that enters one arena from within another is still inside
// after leaving the inner one.
thread_local int t_pool_depth = 0;

class SharedObserver : public tbb::task_scheduler_observer {
 public:
  explicit SharedObserver(tbb::task_arena& a) : tbb::task_scheduler_observer(a) { observe(true); }
  void on_scheduler_entry(bool is_worker) override {
    set_in_pool(true);
    if (is_worker) {
      int idx = tbb::this_task_arena::current_thread_index();
      platform::set_current_thread_name("background-" + std::to_string(idx < 0 ? 0 : idx));
    }
  }
  void on_scheduler_exit(bool) override { set_in_pool(false); }
};

struct Shared {
  tbb::task_arena arena;
  std::unique_ptr<SharedObserver> observer;
};

// The process-wide pool; threads are named "background-<index>". Built on first use.
tbb::task_arena& shared_pool() {
  // Never deleted, so the arena and its observer outlast static destruction at exit.
  static Shared* shared = [] {
    auto* s = new Shared;
    try {
      s->arena.initialize(static_cast<int>(shared_pool_threads(platform::processor_count())));
    } catch (...) {
      // A default-configured pool is the second attempt; a failure there is unrecoverable.
      s->arena.initialize();
    }
    s->observer = std::make_unique<SharedObserver>(s->arena);
    return s;
  }();
  return shared->arena;
}

}  // namespace

unsigned shared_pool_threads(unsigned processors) {
  // Handled first because 0 - 1 would wrap to a huge unsigned count. Otherwise one processor is
  // left free, with a floor of 2: 8 gives 7, 1 gives 2.
  if (processors == 0) return 2;
  return processors - 1 > 2 ? processors - 1 : 2;
}

// Returns only after every chunk has finished, so context may live on the caller's stack. An empty
// range never calls body.
void run_chunks(size_t n, size_t grain, ChunkFn body, void* context) {
  auto loop = [&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain),
                      [&](const tbb::blocked_range<size_t>& r) { body(context, r.begin(), r.end()); });
  };
  if (in_pool())
    loop();
  else
    shared_pool().execute(loop);
}

void start_shared_threads() {
  tbb::task_arena& arena = shared_pool();
  const int n = arena.max_concurrency();
  std::atomic<int> arrived{0};
  // One task a thread, each holding its thread until all have come: the workers must start to take them.
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<int>(0, n, 1),
        [&](const tbb::blocked_range<int>&) {
          // The 20 ms limit ends the wait when fewer than n threads turn up, which would otherwise
          // spin forever.
          arrived.fetch_add(1);
          const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
          while (arrived.load() < n && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        },
        tbb::simple_partitioner());
  });
}

bool in_pool() { return t_pool_depth > 0; }

void set_in_pool(bool inside) {
  if (inside)
    ++t_pool_depth;
  else if (t_pool_depth > 0)
    --t_pool_depth;
}

}  // namespace pool
