/*
 * Keeps one sink behind an atomic pointer that is stored at most once, so logging takes no lock.
 * The release store pairs with the acquire loads, which therefore see a fully built sink.
 */
#include "base/core_log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {
std::once_flag g_once;
std::atomic<const CoreLogSink*> g_sink{nullptr};
}  // namespace

bool set_core_log_sink(CoreLogSink sink) {
  bool set = false;
  std::call_once(g_once, [&] {
    // Leaked on purpose: logging may happen during static destruction.
    g_sink.store(new CoreLogSink(std::move(sink)), std::memory_order_release);
    set = true;
  });
  return set;
}

bool core_log_sink_set() { return g_sink.load(std::memory_order_acquire) != nullptr; }

void core_log(std::string_view message) {
  try {
    // An installed but empty function also falls through to standard error.
    if (const CoreLogSink* s = g_sink.load(std::memory_order_acquire); s && *s) {
      (*s)(message);
      return;
    }
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
  } catch (...) {
  }
}
