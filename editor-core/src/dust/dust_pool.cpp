#include "dust/dust_pool.h"

#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "platform/threads.h"
#include "raster/pool.h"

namespace dust {

namespace {

thread_local std::string t_saved_name;

// Workers of TBB move between arenas: the name given here is taken back when a worker leaves.
class DustObserver : public tbb::task_scheduler_observer {
 public:
  explicit DustObserver(tbb::task_arena& a) : tbb::task_scheduler_observer(a) { observe(true); }
  ~DustObserver() override { observe(false); }
  std::atomic<int> active{0};

  void on_scheduler_entry(bool is_worker) override {
    pool::set_in_pool(true);
    if (!is_worker) return;
    active.fetch_add(1, std::memory_order_acq_rel);
    t_saved_name = platform::current_thread_name();
    const int idx = tbb::this_task_arena::current_thread_index();
    platform::set_current_thread_name("dust-" + std::to_string(idx < 0 ? 0 : idx));
  }
  void on_scheduler_exit(bool is_worker) override {
    pool::set_in_pool(false);
    if (!is_worker) return;
    platform::set_current_thread_name(t_saved_name);
    active.fetch_sub(1, std::memory_order_acq_rel);
  }
};

}  // namespace

void run_in_dust_pool(const std::function<void()>& body) {
  const unsigned reported = platform::processor_count();
  const int threads = static_cast<int>(reported == 0 ? 2u : reported);
  std::unique_ptr<tbb::task_arena> arena;
  std::unique_ptr<DustObserver> observer;
  try {
    arena = std::make_unique<tbb::task_arena>(threads);
    arena->initialize();
    observer = std::make_unique<DustObserver>(*arena);
  } catch (...) {
    body();
    return;
  }
  std::exception_ptr error;
  arena->execute([&] {
    try {
      body();
    } catch (...) {
      error = std::current_exception();
    }
  });
  // Wait until every worker has left, so none keeps the pool's name into other work.
  for (int spins = 0; observer->active.load(std::memory_order_acquire) > 0; ++spins) {
    if (spins < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  observer.reset();
  arena->terminate();
  if (error) std::rethrow_exception(error);
}

}  // namespace dust
