#include "platform/repaint_hook.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
std::once_flag g_once;
std::atomic<const std::function<void()>*> g_hook{nullptr};
}  // namespace

bool set_repaint_hook(std::function<void()> hook) {
  bool set = false;
  std::call_once(g_once, [&] {
    // Kept for the life of the process: threads may still call it while the process ends.
    g_hook.store(new std::function<void()>(std::move(hook)), std::memory_order_release);
    set = true;
  });
  return set;
}

const std::function<void()>* repaint_hook() { return g_hook.load(std::memory_order_acquire); }

void request_repaint() {
  if (const std::function<void()>* hook = repaint_hook(); hook && *hook) (*hook)();
}

}  // namespace platform
