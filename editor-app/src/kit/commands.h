#pragma once
// Every user action is one Command: a one-byte value that menus, buttons, the palette and the keyboard queue.
// Each command is one row (`command::Face`): the UI text key of its label, which is also its stable name, an icon
// glyph, an optional shortcut with modifiers, an optional single key pressed alone, its places in the menus and
// whether its menu row carries a check mark. The menu bar, the palette and the shortcut table are derived from
// the rows. A built-in command is one row of command_rows.inc, which makes both its enum name and its face; a
// feature's own command is a row of its feature (`feature::CommandRow::face`), its value taken from its name
// (`command::named`), never from this enum.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The built-in commands, by name, from their rows (command_rows.inc). The values are only handles inside one
// run (nothing stores them), so a feature's own command needs none here: `command::named` gives it a free value
// (from `command::first_own()` to 254) from its name.
enum class Command : uint8_t {
#define ROW(name, value, ...) name = value,
#include "kit/command_rows.inc"
#undef ROW
};

// Logical keys of the interface by name: letters, digits, F1 to F35, Tab, Enter and the punctuation keys
// [ ] { } \ ; , = -. Braces are keys of their own, not Shift with a bracket.
enum class Key : uint8_t {
  // clang-format off
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z, Digit0, Digit1, Digit2, Digit3,
  Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14,
  F15, F16, F17, F18, F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35, Tab,
  Enter, LeftBracket, RightBracket, LeftBrace, RightBrace, Backslash, Semicolon, Comma, Equals, Minus,
  // clang-format on
};

// A shortcut: modifiers and one key. `command_key` is the platform's command modifier (the Control key here and
// on Windows), which every shortcut written with Ctrl uses; `ctrl` tests the Control key itself and only the
// two tab-switching shortcuts use it. No shortcut of the program needs the Mac command key.
struct Shortcut {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_command = false;
  bool command_key = false;
  Key key = Key::A;

  // How many of Alt and Shift the shortcut needs (0 to 2).
  int alt_shift_count() const { return int(alt) + int(shift); }
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

namespace command {

// Size of tables indexed by the command value (every byte).
inline constexpr size_t VALUE_COUNT = 256;
// The one-byte key field's value for "no key".
inline constexpr uint8_t NO_KEY = 255;

// Modifiers of a shortcut written in a row: `CMD` is the platform's command modifier (see Shortcut).
inline constexpr uint8_t ALT = 1, CTRL = 2, SHIFT = 4, MAC = 8, CMD = 16;
constexpr Shortcut keys(uint8_t mods, Key key) {
  return {.alt = (mods & ALT) != 0, .ctrl = (mods & CTRL) != 0, .shift = (mods & SHIFT) != 0,
          .mac_command = (mods & MAC) != 0, .command_key = (mods & CMD) != 0, .key = key};
}

// Where a command shows in the menu bar: a section of one of the menus ("file/save", "view/rulers": the sections
// are listed with the menus, panels/menu_bar.cpp) and its order in the section, lower first; rows of equal order
// keep the order in which they were defined. An empty section is no place.
struct MenuPlace {
  std::string_view section;
  int order = 0;
  friend bool operator==(const MenuPlace&, const MenuPlace&) = default;
};

// A command's menu row without a check mark, with one (a switch), or with one that marks a choice among
// several (the checked row is greyed out: choosing it again would do nothing).
enum class Check : uint8_t { None, Toggle, Choice };

// One command's row.
struct Face {
  std::string_view key;  // the label's text key, and the command's stable name; empty: the name it was made with
  uint32_t icon = 0;     // a code point of the icon font's private-use block
  std::optional<Shortcut> shortcut{};
  std::optional<Key> alone{};
  std::array<MenuPlace, 2> menus{};
  Check check = Check::None;
  bool in_palette = true;  // listed in the command palette (all but the palette's own)
  friend bool operator==(const Face&, const Face&) = default;
};

// The command of a name: a built-in command's label key, or the name of a feature's own command, which gets the
// next free value the first time it is asked for. Throws when no value is left.
Command named(std::string_view key);
// Defines the row of a command made by `named` (a feature's row does this as it is registered). The same row
// again does nothing (every App of a process registers its features); another row for a defined command, or a
// shortcut or single key another command has, throws.
void define(Command c, const Face& face);

// Whether a byte is a defined command, and the command it is.
bool is_command(uint8_t value);
std::optional<Command> from_value(uint8_t value);

// The lookups. They are total over every byte: a byte that is no command has the empty label key and icon, no
// shortcut, no single key, no menu place and no check. Any thread: a row never changes once defined.
std::string_view label_key(Command c);
std::string_view icon(Command c);  // one UTF-8 encoded character of the icon font
uint32_t icon_code_point(Command c);  // the icon's code point; 0 for no command
std::optional<Shortcut> shortcut(Command c);
std::optional<Key> key_alone(Command c);
std::array<MenuPlace, 2> menu_places(Command c);
Check check(Command c);

// The first value `named` hands out: the built-in commands' values are all below it.
uint8_t first_own();

// Every defined command in the order its row was defined (the built-in rows first, in palette order).
std::vector<Command> defined();
// The commands in palette order: the defined ones the palette lists.
std::vector<Command> all();
// Grows by one with each row defined: tables derived from the rows are made again when it changes.
size_t generation();

// The interface's name of a key: "A", "7", "F12", "Tab", "Enter", "[", ...
std::string_view key_name(Key k);
// The key's name is exactly one ASCII letter or digit.
bool letter_or_digit(Key k);

}  // namespace command
