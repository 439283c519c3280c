#pragma once
// Whether the user has paused: no input for 1.2 seconds. The clock is passed in so frames can be scripted.
#include <chrono>
#include <optional>

inline constexpr std::chrono::milliseconds QUIET_AFTER{1200};

template <class Clock = std::chrono::steady_clock>
struct InputQuiet {
  std::optional<typename Clock::time_point> last_input;
  void input(typename Clock::time_point now) { last_input = now; }
  // Before any input the user counts as quiet.
  bool quiet(typename Clock::time_point now) const { return !last_input || now - *last_input >= QUIET_AFTER; }
};
