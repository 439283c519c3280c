// The view's own work goes to the device first: background batches hold their submissions back while
// foreground work runs and while the view shows what it made, never for longer than their bound.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "gpu/foreground.h"
#include "gpu_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs `work` on a thread that says when it is about to start; the foreground is released once it has, and the
// time `work` returned is compared with the release.
template <class Work>
void expect_held_until_release(Work work) {
  std::optional<gpu::ForegroundWork> foreground;
  foreground.emplace();
  std::atomic<bool> started{false};
  Clock::time_point returned;
  std::thread t([&] {
    started.store(true);
    work();
    returned = Clock::now();
  });
  while (!started.load()) std::this_thread::yield();
  std::this_thread::sleep_for(milliseconds(30));  // the thread is in its wait or about to be
  const Clock::time_point released = Clock::now();
  foreground.reset();
  t.join();
  EXPECT_GE(returned, released);
}

TEST(Foreground, BackgroundWaitsWhileForegroundRunsAndWhileTheViewShowsIt) {
  gpu::wait_for_foreground(milliseconds(5000));  // past any showing time an earlier test left
  // Nothing in the foreground: no wait at all.
  EXPECT_FALSE(gpu::foreground_in_progress());
  EXPECT_FALSE(gpu::wait_for_foreground(milliseconds(5000)));

  expect_held_until_release([] { EXPECT_TRUE(gpu::wait_for_foreground(milliseconds(5000))); });

  // Nested foreground work keeps the gate closed until the last one ends.
  {
    gpu::ForegroundWork outer;
    std::optional<gpu::ForegroundWork> inner;
    inner.emplace();
    inner.reset();
    EXPECT_TRUE(gpu::foreground_in_progress());
  }
  EXPECT_FALSE(gpu::foreground_in_progress());

  // Right after the foreground ends the view still has to show it: a background submission waits that long.
  { gpu::ForegroundWork done; }
  const auto t0 = Clock::now();
  EXPECT_TRUE(gpu::wait_for_foreground(milliseconds(5000)));
  EXPECT_GE(Clock::now() - t0, gpu::FOREGROUND_SHOW_TIME - milliseconds(2));
  // And once that has passed, not at all.
  EXPECT_FALSE(gpu::wait_for_foreground(milliseconds(5000)));
}

TEST(Foreground, AWaitIsBoundedSoForegroundWithoutPauseNeverStopsTheBackground) {
  gpu::ForegroundWork endless;
  const auto t0 = Clock::now();
  EXPECT_TRUE(gpu::wait_for_foreground(milliseconds(40)));
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, milliseconds(40));
  EXPECT_LT(took, milliseconds(4000));
}

TEST(Foreground, OnlyBackgroundBatchesHoldTheirSubmissionsBack) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // A background batch's submission and its slices wait for the foreground.
  expect_held_until_release([&] {
    gpu::KernelBatch batch(ctx, 0);
    batch.background = true;
    batch.submit();
  });
  expect_held_until_release([&] {
    gpu::KernelBatch batch(ctx, 1, 1);
    batch.background = true;
    batch.flush();
  });
  { gpu::ForegroundWork done; }
  EXPECT_TRUE(gpu::wait_for_foreground(milliseconds(5000)));  // past the showing time

  // The foreground's own batch goes at once, even with its work in progress on this thread (a wait here would
  // hold it for the whole bound).
  gpu::ForegroundWork foreground;
  for (int split : {0, 1}) {
    gpu::KernelBatch batch(ctx, split, 1);
    const auto t0 = Clock::now();
    if (split) batch.flush();
    else batch.submit();
    EXPECT_LT(Clock::now() - t0, milliseconds(900)) << "split " << split;
  }
  ctx->wait_idle();
}

}  // namespace
