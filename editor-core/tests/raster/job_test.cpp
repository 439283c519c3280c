/*
 * Checks how a job, which carries a cancel flag and a progress count, reaches the code that works
 * for it. job::run makes the job current for its body and for the pool threads that parallel_for
 * uses inside it, and the slot must be empty again afterwards, even when the body throws. Tests
 * share state with the workers through atomics or a mutex, as iterations run on several threads.
 * The last test covers named threads and the handler for exceptions that escape them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "raster/job.h"
#include "platform/threads.h"
#include "raster/pool.h"
#include "raster/raster.h"

namespace {

TEST(Job, NewJobAndThreadCounts) {
  auto j = Job::create();
  EXPECT_EQ(j->cancelled.load(), 0u);
  EXPECT_EQ(j->progress.load(), job::NO_PROGRESS);
  // Zero asks for the default of two threads; other counts are taken as given.
  EXPECT_EQ(job::pool_threads(0), 2u);
  EXPECT_EQ(job::pool_threads(1), 1u);
  EXPECT_EQ(job::pool_threads(12), 12u);
  // The shared pool leaves one CPU free but keeps at least two threads: 16 gives 15, 3 gives 2,
  // and an unknown count of 0 also gives 2.
  struct Case {
    unsigned cpus, threads;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {16, 15}};
  for (const Case& c : cases) EXPECT_EQ(pool::shared_pool_threads(c.cpus), c.threads) << c.cpus;
  EXPECT_EQ(job::pool_thread_name(0), "operation-0");
  EXPECT_EQ(job::pool_thread_name(13), "operation-13");
}

TEST(Job, ThreadsWithoutAJobNeverSeeOne) {
  EXPECT_FALSE(job::is_cancelled());
  job::set_progress(0.5f);  // no slot: nothing happens, nothing fails
  std::atomic<int> seen{0};
  pool::parallel_for(1000, [&](size_t) {
    if (job::current()) seen.fetch_add(1);
  });
  EXPECT_EQ(seen.load(), 0);
}

TEST(Job, ProgressIsRoundedThousandths) {
  auto j = Job::create();
  // The value is clamped to 0..1, then rounded: 0.0005 is half a thousandth and becomes 1. NaN
  // counts as 0. The cases share one job, so 0 after 1000 also shows that progress may go down.
  struct Case {
    float f;
    uint32_t want;
  } cases[] = {{0.5f, 500}, {1.5f, 1000}, {-1.0f, 0}, {0.0005f, 1}, {std::nanf(""), 0}, {0.0f, 0}};
  for (const Case& c : cases) {
    job::run(j, false, [&] { job::set_progress(c.f); });
    EXPECT_EQ(j->progress.load(), c.want) << c.f;
  }
}

TEST(Job, EveryKernelOfTheRunSeesTheJob) {
  auto j = Job::create();
  std::atomic<int> with_job{0}, without{0};
  std::mutex m;
  std::set<std::string> names;
  job::run(j, false, [&] {
    pool::parallel_for(20000, [&](size_t) {
      if (job::current().get() == j.get())
        with_job.fetch_add(1);
      else
        without.fetch_add(1);
      // Guards the set alone; the counters are atomic and need no lock.
      std::lock_guard<std::mutex> g(m);
      names.insert(platform::current_thread_name());
    });
  });
  EXPECT_EQ(with_job.load(), 20000);
  EXPECT_EQ(without.load(), 0);
  // The caller may run some iterations itself, so its own name is accepted beside the pool's.
  for (const std::string& n : names)
    EXPECT_TRUE(n.rfind("operation-", 0) == 0 || n == platform::current_thread_name()) << n;
  EXPECT_FALSE(job::current()) << "the caller's slot is empty again after the run";
}

TEST(Job, CancellationReachesTileBuildersAndTheResultIsIncomplete) {
  auto j = Job::create();
  std::atomic<int> calls{0};
  // Cancel from inside: after the first tiles, the remaining ones are skipped and keep the fill.
  RasterU16 r = job::run(j, false, [&] {
    // 16384 x 256 pixels are 64 tiles of 65536. The first call cancels; tiles already begun may
    // still be finished, but at least one must keep the fill of 7.
    return from_fn<uint16_t>(256 * 64, 256, 7, [&](uint64_t, uint64_t) {
      if (calls.fetch_add(1) == 0) j->cancel();
      return uint16_t(1);
    });
  });
  size_t untouched = 0;
  for (const auto& t : r.tiles)
    if (t[0] == 7) ++untouched;
  EXPECT_GT(untouched, 0u);
  EXPECT_LT(calls.load(), 64 * 65536);

  auto j2 = Job::create();
  j2->cancel();
  // A plain int is enough here, since a job cancelled beforehand must never call the builder.
  int f_calls = 0;
  RasterF32 none = job::run(j2, false, [&] {
    return from_fn<float>(600, 600, 0.25f, [&](uint64_t, uint64_t) {
      ++f_calls;
      return 1.0f;
    });
  });
  EXPECT_EQ(f_calls, 0);
  // Skipped tiles all share one buffer with the fill instead of each having a copy.
  for (const auto& t : none.tiles) EXPECT_TRUE(t.same_buffer(none.tiles[0]));
}

TEST(Job, ABodyThatThrowsEndsAsAFailureOfThatWork) {
  auto j = Job::create();
  EXPECT_THROW(job::run(j, false, [&]() -> int {
                 // The exception is thrown inside an iteration, possibly on a worker, and must
                 // reach the caller of job::run with its type intact.
                 pool::parallel_for(100, [](size_t i) {
                   if (i == 50) throw std::runtime_error("boom");
                 });
                 return 1;
               }),
               std::runtime_error);
  EXPECT_FALSE(job::current());
  // The runner still works afterwards.
  EXPECT_EQ(job::run(j, false, [] { return 3; }), 3);
}

TEST(Job, WithoutAPoolTheCallerCarriesTheJobDuringTheBody) {
  auto j = Job::create();
  // Makes the next run go without its own pool, so this must come right before job::run. The body
  // still runs and still sees the job.
  job::detail::fail_next_pool_build();
  bool had = false;
  job::run(j, false, [&] { had = job::current().get() == j.get(); });
  EXPECT_TRUE(had);
  EXPECT_FALSE(job::current());
}

TEST(Job, LowPriorityLowersPoolThreadsButNotTheCaller) {
  int before = platform::current_thread_nice();
  auto j = Job::create();
  std::atomic<int> lowered{0}, workers{0};
  job::run(j, true, [&] {
    pool::parallel_for(5000, [&](size_t) {
      // Iterations the caller takes are left out, as its priority must stay unchanged. How many
      // the workers take varies, so the two counts are compared with each other. A higher nice
      // value means lower priority.
      if (platform::current_thread_name().rfind("operation-", 0) == 0) {
        workers.fetch_add(1);
        if (platform::current_thread_nice() >= 10) lowered.fetch_add(1);
      }
    });
  });
  EXPECT_EQ(lowered.load(), workers.load());
  EXPECT_EQ(platform::current_thread_nice(), before);
}

TEST(NamedThread, NameAndPanicPath) {
  std::string got_name, got_msg;
  // Set before the thread starts, so the escaping exception finds it. It holds references to
  // locals of this test and is therefore removed again before they end.
  platform::set_thread_panic_handler([&](const std::string& n, const std::string& m) {
    got_name = n;
    got_msg = m;
  });
  std::string inner;
  platform::NamedThread t("a-rather-long-thread-name", [&] {
    inner = platform::current_thread_name();
    throw std::runtime_error("escaped");
  });
  // The strings are written on the other thread without a lock; joining first makes reading them
  // here sound.
  t.join();
  platform::set_thread_panic_handler(nullptr);
  // The name has 25 characters, more than the 15 Linux keeps for a thread, so it must come back
  // uncut from elsewhere.
  EXPECT_EQ(inner, "a-rather-long-thread-name");
  EXPECT_EQ(got_name, "a-rather-long-thread-name");
  EXPECT_EQ(got_msg, "escaped");
  EXPECT_EQ(platform::current_thread_name(), "main");
}

}  // namespace
