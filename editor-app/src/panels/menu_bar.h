#pragma once
// The top bar: the product mark, the nine menus, the search field that opens the command palette, the buttons of
// frequent commands and the three window buttons. Menu rows run commands through the application's executor and
// are enabled as its availability test says.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/commands.h"

// One row of a menu: 0 command, 1 checkable command, 2 section heading, 3 separator, 4 "Open Recent".
struct MenuEntry {
  uint8_t kind = 0;
  Command command = Command::Quit;
  std::string_view heading;
};

struct Menu {
  std::string_view title;
  std::vector<MenuEntry> entries;
};

namespace menus {

// The nine menus in bar order, each section filled with the command rows placed in it.
const std::vector<Menu>& all();

// The command a label key names; none for a key that no command has, which is logged once.
std::optional<Command> command_for_key(std::string_view key);

// Commands whose checked row is one of an exclusive choice (rows marked `command::Check::Choice`: the six mode
// rows, the five channel rows).
bool exclusive(Command c);

// What the rows need of the application.
struct MenuHost {
  uint8_t language = 1;
  std::function<std::string(Command)> label;
  std::function<bool(Command)> available;
  std::function<bool(Command)> checked;
  std::function<void(Command)> run;
  std::function<void()> recent_files;  // the body of "Open Recent"; empty: only "Clear Menu"
  // Why a greyed-out command cannot run now, shown when its row or button is pointed at; empty: no reason told.
  std::function<std::string(Command)> unavailable_why;
};

// A checkable row's text: the check glyph or four spaces, two spaces, the label.
std::string check_row_text(bool checked, std::string_view label);
// Whether a checkable row is enabled.
inline bool check_row_enabled(Command c, bool checked, bool available) {
  return available && !(checked && exclusive(c));
}

// The reason the host gives for a command that cannot run now; empty when it gives none.
std::string unavailable_why(const MenuHost& host, Command c);

// Draws the rows of an open menu.
void entries_ui(const MenuHost& host, const std::vector<MenuEntry>& entries);

}  // namespace menus

// How much of the bar stands in the room it has: Save and Export as text buttons or icons, the rotate buttons,
// the wide search field or its icon, and how many menu titles (the rest go under "more").
struct BarPlan {
  bool save_label = true;
  bool export_label = true;
  bool rotate_buttons = true;
  bool search_field = true;
  int shown_titles = 9;
  bool operator==(const BarPlan&) const = default;
};
// `titles` are the nine title widths, `save_text` and `export_text` the widths of the two label texts, `avail`
// the room from the bar's left to 140 points before its right.
BarPlan plan_bar(const std::vector<float>& titles, float save_text, float export_text, bool library_shown,
                 float avail);

// The window buttons and the bar's own actions.
class UiRenderer;

struct MenuBarHost {
  menus::MenuHost rows;
  bool library_shown = true;
  bool maximized = false;
  bool file_write_running = false;
  bool document_open = false;
  std::string undo_tip, redo_tip;
  std::function<void()> minimize, toggle_maximize, close, start_move;
  UiRenderer* renderer = nullptr;  // makes the product mark's texture; none without a display
};

// The bar inside the 46-point top panel.
void menu_bar(const MenuBarHost& host);
