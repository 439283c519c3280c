#pragma once
// Short outcome messages shown for a few seconds above the bottom edge of the window.
#include <string>
#include <vector>

struct Toast {
  std::string text;   // already translated
  double expires_at;  // seconds on the interface's input clock
  bool error;
};

namespace toast {

inline constexpr size_t MAX_SHOWN = 3;
inline constexpr double ERROR_SECONDS = 7.0;
inline constexpr double OTHER_SECONDS = 3.5;
inline constexpr double REPAINT_SECONDS = 0.25;

// Adds a toast at time now, or renews the expiry of the one with the same text (its place and error flag
// stay); at most MAX_SHOWN stay, the oldest leaving first.
void push(std::vector<Toast>& toasts, double now, std::string text, bool error);
// Removes the toasts whose expiry is not later than now, keeping the order of the rest.
void expire(std::vector<Toast>& toasts, double now);

}  // namespace toast
