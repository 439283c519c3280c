#include "raster/pool.h"

#include <tbb/task_scheduler_observer.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/threads.h"

namespace pool {

namespace {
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
}  // namespace

unsigned shared_pool_threads(unsigned processors) {
  if (processors == 0) return 2;
  return processors - 1 > 2 ? processors - 1 : 2;
}

tbb::task_arena& shared_pool() {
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

bool in_pool() { return t_pool_depth > 0; }

void set_in_pool(bool inside) {
  if (inside)
    ++t_pool_depth;
  else if (t_pool_depth > 0)
    --t_pool_depth;
}

}  // namespace pool
