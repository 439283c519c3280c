#include "raster/job.h"

#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/thread_owned.h"
#include "platform/threads.h"
#include "raster/pool.h"

namespace job {

namespace {
thread_local std::shared_ptr<Job>* t_slot = nullptr;
std::shared_ptr<Job>& slot() { return platform::thread_owned(t_slot); }
const std::shared_ptr<Job>& slot_seen() {
  static const std::shared_ptr<Job> none;
  return t_slot ? *t_slot : none;
}
std::atomic<bool> g_fail_next_pool{false};

// TBB workers move between arenas, so what a job pool gives a thread is taken back when it leaves.
struct ThreadState {
  std::string name;
  bool lowered = false;
  int nice = 0;
};
thread_local ThreadState* t_saved = nullptr;
ThreadState& saved_state() { return platform::thread_owned(t_saved); }

class JobObserver : public tbb::task_scheduler_observer {
 public:
  JobObserver(tbb::task_arena& a, std::shared_ptr<Job> job, bool low_priority, std::string prefix)
      : tbb::task_scheduler_observer(a), job_(std::move(job)), low_priority_(low_priority), prefix_(std::move(prefix)) {
    observe(true);
  }
  ~JobObserver() override { observe(false); }

  // Workers still inside the pool; they must all have left (and given back the slot, name and priority) before
  // the observer goes away, or a worker would carry this job into other work.
  std::atomic<int> active{0};

  void on_scheduler_entry(bool is_worker) override {
    pool::set_in_pool(true);
    if (!is_worker) return;  // the calling thread's slot is set by the runner itself
    active.fetch_add(1, std::memory_order_acq_rel);
    saved_state().name = platform::current_thread_name();
    saved_state().lowered = low_priority_;
    if (low_priority_) saved_state().nice = platform::current_thread_nice();
    int idx = tbb::this_task_arena::current_thread_index();
    platform::set_current_thread_name(prefix_ + std::to_string(idx < 0 ? 0 : idx));
    pool_thread_start(static_cast<unsigned>(idx < 0 ? 0 : idx), job_, low_priority_);
  }

  void on_scheduler_exit(bool is_worker) override {
    pool::set_in_pool(false);
    if (!is_worker) return;
    if (t_slot) t_slot->reset();
    if (saved_state().lowered) {
      restore_priority(saved_state().nice);
      saved_state().lowered = false;
    }
    platform::set_current_thread_name(saved_state().name);
    active.fetch_sub(1, std::memory_order_acq_rel);
  }

 private:
  static void restore_priority(int nice) {
    // Going back up to the old value needs no privilege; failures are ignored.
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
  }
  std::shared_ptr<Job> job_;
  bool low_priority_;
  std::string prefix_;
};
}  // namespace

bool is_cancelled() {
  const Job* j = slot_seen().get();
  return j != nullptr && j->cancelled.load(std::memory_order_relaxed) != 0;
}

void set_progress(float fraction) {
  Job* j = slot_seen().get();
  if (!j) return;
  uint32_t v = 0;
  if (!std::isnan(fraction)) {
    float c = std::fmin(1.0f, std::fmax(0.0f, fraction));
    v = static_cast<uint32_t>(std::lround(static_cast<double>(c) * 1000.0));
  }
  j->progress.store(v, std::memory_order_relaxed);
}

const std::shared_ptr<Job>& current() { return slot_seen(); }

std::string pool_thread_name(unsigned index) { return "operation-" + std::to_string(index); }

unsigned pool_threads(unsigned processors) { return processors == 0 ? 2u : processors; }

void pool_thread_start(unsigned, const std::shared_ptr<Job>& job, bool low_priority) {
  if (low_priority) platform::lower_current_thread_priority();
  slot() = job;
}

namespace detail {

void fail_next_pool_build() { g_fail_next_pool.store(true); }

namespace {
bool run_on_private_pool(const std::string& prefix, unsigned threads, const std::shared_ptr<Job>& job,
                         bool low_priority, const std::function<void()>& body) {
  if (g_fail_next_pool.exchange(false)) return false;
  std::unique_ptr<tbb::task_arena> arena;
  std::unique_ptr<JobObserver> observer;
  try {
    arena = std::make_unique<tbb::task_arena>(static_cast<int>(threads));
    arena->initialize();
    observer = std::make_unique<JobObserver>(*arena, job, low_priority, prefix);
  } catch (...) {
    return false;
  }
  // The body runs on the calling thread joined to the pool, so it carries the job as the workers do.
  std::shared_ptr<Job> saved = std::move(slot());
  slot() = job;
  arena->execute([&] { body(); });
  slot() = std::move(saved);
  // Workers leave an arena shortly after its work runs out; wait for that so none keeps the job.
  for (int spins = 0; observer->active.load(std::memory_order_acquire) > 0; ++spins) {
    if (spins < 64)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  observer.reset();
  arena->terminate();
  return true;
}
}  // namespace

void run_body(const std::shared_ptr<Job>& job, bool low_priority, const std::function<void()>& body) {
  run_body_on(pool_threads(platform::processor_count()), job, low_priority, body);
}

void run_body_on(unsigned threads, const std::shared_ptr<Job>& job, bool low_priority,
                 const std::function<void()>& body) {
  if (run_on_private_pool("operation-", threads == 0 ? 1u : threads, job, low_priority, body)) return;
  std::shared_ptr<Job> saved = std::move(slot());
  slot() = job;
  body();
  slot() = std::move(saved);
}

}  // namespace detail

void run_on_named_pool(const std::string& prefix, unsigned threads, const std::function<void()>& body) {
  std::exception_ptr error;
  const auto guarded = [&] {
    try {
      body();
    } catch (...) {
      error = std::current_exception();
    }
  };
  if (!detail::run_on_private_pool(prefix, threads == 0 ? 1u : threads, nullptr, false, guarded)) guarded();
  if (error) std::rethrow_exception(error);
}

}  // namespace job
