#pragma once
// The core's log lines as the raw tests see them: the sink is set once per process, so every test file of the
// binary shares this one capture.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/core_log.h"

namespace rawtest {

inline std::mutex& log_lock() {
  static std::mutex m;
  return m;
}
inline std::vector<std::string>& log_store() {
  static std::vector<std::string> lines;
  return lines;
}
// Starts capturing (once per process) and forgets what was captured so far.
inline void capture_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    set_core_log_sink([](std::string_view l) {
      std::lock_guard<std::mutex> g(log_lock());
      log_store().emplace_back(l);
    });
  });
  std::lock_guard<std::mutex> g(log_lock());
  log_store().clear();
}
inline std::vector<std::string> logged() {
  std::lock_guard<std::mutex> g(log_lock());
  return log_store();
}

}  // namespace rawtest
