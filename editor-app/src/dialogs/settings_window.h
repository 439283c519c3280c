#pragma once
// The settings window: the page list on the left, the open page in a scrolled column on the right, and Done.
// The pages edit the settings record in place; nothing is undone when the window closes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace settings_window {

inline constexpr uint8_t GENERAL = 0, FILES = 1, PERFORMANCE = 2, ABOUT = 3, LEGAL = 4, PAGE_COUNT = 5;
inline constexpr uint8_t CLOSED = 255;

// "1.2.2 (build 1)" and "linux · x86_64".
std::string version_text();
std::string system_text();
// The two lines copied by "settings.copy.info".
std::string copy_info_text(uint8_t language);
// The maker's page for the language: the terms (or the privacy page when `privacy`).
std::string legal_link(uint8_t language, bool privacy);

// What a page may ask of the application besides the settings record.
struct PageActions {
  std::function<void(uint32_t history_gb)> history_changed;  // recompute every undo budget
  std::function<void(const std::string&)> copy_to_clipboard;
  std::function<void(const std::string&)> open_link;
};

// Draws one page of the settings into the current area and applies its changes at once.
void page(uint8_t page, Settings& settings, const PageActions& actions);

// The window's content: the page list and the page column. `page` may change (a click in the list); `done` is
// set by the Done button.
void window_body(uint8_t language, uint8_t& page, bool& done, const std::function<void(uint8_t)>& draw_page);

// The closing rule: the page after this frame (CLOSED when the window closes).
inline uint8_t next_page(uint8_t chosen, bool done, bool should_close) {
  return done || should_close ? CLOSED : chosen;
}

}  // namespace settings_window
