#pragma once
// Long operations: a Job tells every pixel kernel of one operation whether the user stopped it, through the
// current-job slot of the kernel's thread, and carries the progress in thousandths.
#include <atomic>
#include <cstdint>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>

struct Job {
  std::atomic<uint32_t> cancelled{0};
  std::atomic<uint32_t> progress{0xFFFFFFFFu};

  static std::shared_ptr<Job> create() { return std::make_shared<Job>(); }
  void cancel() { cancelled.store(1, std::memory_order_relaxed); }
};

namespace job {

inline constexpr uint32_t NO_PROGRESS = 0xFFFFFFFFu;

// True when the calling thread carries a job and that job was stopped. One thread-local read and one load.
bool is_cancelled();
// Stores round(clamp(fraction, 0, 1) * 1000) into the current job's progress; nothing on a thread without one.
void set_progress(float fraction);
// The job in the calling thread's slot, or null.
const std::shared_ptr<Job>& current();

// "operation-<index>".
std::string pool_thread_name(unsigned index);

// Threads of a job's private pool for a reported processor count: the count itself, 2 when it is 0.
unsigned pool_threads(unsigned processors);

// Start handler of a job pool's threads: lowers the priority when asked, then fills the thread's slot.
void pool_thread_start(unsigned index, const std::shared_ptr<Job>& job, bool low_priority);

// Runs body once on a private pool of the given number of threads named prefix + their index, carrying no job;
// on the calling thread when no pool can be built. Parallel loops of the body stay in the pool. Exceptions of
// the body pass through.
void run_on_named_pool(const std::string& prefix, unsigned threads, const std::function<void()>& body);

namespace detail {
// Runs the body on a private pool, or on the calling thread with the job in its slot when no pool can be built.
void run_body(const std::shared_ptr<Job>& job, bool low_priority, const std::function<void()>& body);
// The same on a private pool of the given number of threads.
void run_body_on(unsigned threads, const std::shared_ptr<Job>& job, bool low_priority,
                 const std::function<void()>& body);
// Test seam: make the next private pool fail to build.
void fail_next_pool_build();
}  // namespace detail

// Runs body once on a private pool of one thread per processor whose threads carry the job; returns its
// result. Exceptions from the body pass through to the caller (the operation thread), which ends that work as
// a failure. When the pool cannot be built, the body runs on the calling thread with the job in its slot.
template <class F>
auto run(std::shared_ptr<Job> job, bool low_priority, F&& body) -> decltype(body()) {
  using R = decltype(body());
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  detail::run_body(job, low_priority, [&] {
    try {
      if constexpr (std::is_void_v<R>)
        body();
      else
        result.emplace(body());
    } catch (...) {
      error = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) return std::move(*result);
}

}  // namespace job
