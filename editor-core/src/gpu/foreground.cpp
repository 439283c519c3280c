/*
 * Keeps one process-wide count of foreground work and the moment it last fell to zero, both under
 * one mutex. A ForegroundWork raises the count while it lives and wakes the waiters when it goes;
 * wait_for_foreground sleeps until the count is zero and the show time is over, or its own limit
 * is reached.
 */
#include "gpu/foreground.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace gpu {

namespace {

struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  unsigned active = 0;
  // Empty until foreground work has ended once, so before that there is no show time to wait out.
  std::optional<std::chrono::steady_clock::time_point> ended;
};

Gate& gate() {
  static Gate* g = new Gate();  // never destroyed: background threads may still pass it at exit
  return *g;
}

}  // namespace

ForegroundWork::ForegroundWork() {
  std::lock_guard lk(gate().lock);
  ++gate().active;
}

ForegroundWork::~ForegroundWork() {
  {
    std::lock_guard lk(gate().lock);
    if (--gate().active == 0) gate().ended = std::chrono::steady_clock::now();
  }
  gate().changed.notify_all();
}

bool wait_for_foreground(std::chrono::milliseconds at_most) {
  Gate& g = gate();
  const auto until = std::chrono::steady_clock::now() + at_most;
  std::unique_lock lk(g.lock);
  bool waited = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return waited;
    if (g.active > 0) {
      g.changed.wait_until(lk, until);
    } else if (g.ended && now < *g.ended + FOREGROUND_SHOW_TIME) {
      // New foreground work may start during this sleep, so the loop tests everything again after
      // waking.
      g.changed.wait_until(lk, std::min(until, *g.ended + FOREGROUND_SHOW_TIME));
    } else {
      return waited;
    }
    waited = true;
  }
}

bool foreground_in_progress() {
  std::lock_guard lk(gate().lock);
  return gate().active > 0;
}

}  // namespace gpu
