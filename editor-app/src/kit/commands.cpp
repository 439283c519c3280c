/*
 * Keeps one process-wide table of command rows, filled with the built-in rows on first use and
 * extended as features define their own. A feature reserves a value with `named`, then `define`
 * publishes its row through the same checks the built-in rows pass. Writers and `defined` take the
 * table's mutex; the lookups of a single command go through face_of, which takes no lock and
 * relies on the `present` flag being set after the row is written. A value that was named but not
 * yet defined therefore still looks like no command.
 */
#include "kit/commands.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace command {

namespace {

using C = Command;

// The built-in commands' rows (command_rows.inc), in palette order.
constexpr std::pair<Command, Face> BUILT_IN[] = {
#define ROW(name, value, ...) {C::name, {__VA_ARGS__}},
#include "kit/command_rows.inc"
#undef ROW
};

// Indexed by the value of Key, so the order must follow the enum. The assertion below catches a
// missing or extra name, not two names swapped.
constexpr std::string_view KEY_NAMES[] = {
    "A",   "B",   "C",     "D",   "E",   "F",   "G",   "H",   "I",   "J",   "K",   "L",   "M",   "N",
    "O",   "P",   "Q",     "R",   "S",   "T",   "U",   "V",   "W",   "X",   "Y",   "Z",   "0",   "1",
    "2",   "3",   "4",     "5",   "6",   "7",   "8",   "9",   "F1",  "F2",  "F3",  "F4",  "F5",  "F6",
    "F7",  "F8",  "F9",    "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
    "F21", "F22", "F23",   "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34",
    "F35", "Tab", "Enter", "[",   "]",   "{",   "}",   "\\",  ";",   ",",   "=",   "-"};
static_assert(std::size(KEY_NAMES) == size_t(Key::Minus) + 1);

// The first value `named` hands out: the one after the highest built-in value.
constexpr uint8_t FIRST_FREE = [] {
  uint8_t last = 0;
  for (const auto& [c, face] : BUILT_IN) last = std::max(last, static_cast<uint8_t>(c));
  return static_cast<uint8_t>(last + 1);
}();
// Two rows with one value would make one command of two; the values from FIRST_FREE to 254 are the features'.
constexpr bool values_unique() {
  std::array<bool, VALUE_COUNT> seen{};
  for (const auto& [c, face] : BUILT_IN) {
    if (seen[static_cast<uint8_t>(c)]) return false;
    seen[static_cast<uint8_t>(c)] = true;
  }
  return true;
}
static_assert(values_unique(), "two built-in command rows have one value");
static_assert(FIRST_FREE < NO_KEY, "no value is left for the features' own commands");

// Every defined row. A slot is written once, before `present` is set; readers on any thread see it whole or
// not at all.
struct Table {
  // Fixed arrays indexed by the command's value: they never reallocate, so the pointers from
  // face_of and the views from `icon` stay valid while other rows are added.
  std::array<Face, VALUE_COUNT> faces{};
  std::array<std::array<char, 4>, VALUE_COUNT> icon_text{};
  std::array<std::atomic<bool>, VALUE_COUNT> present{};
  std::mutex mutex;  // guards the rest
  std::map<std::string, Command, std::less<>> by_name;
  std::vector<Command> order;
  // `named` moves this up by one for each new name and stops at NO_KEY, so 254 is the last value
  // it can hand out.
  uint8_t next_free = FIRST_FREE;
  std::atomic<size_t> generation{0};

  // Under the lock.
  void publish(Command c, const Face& face) {
    const auto v = static_cast<uint8_t>(c);
    // A relaxed load is enough here: the flag is only written under the mutex that the caller
    // holds.
    if (present[v].load(std::memory_order_relaxed)) {
      if (faces[v] == face) return;
      throw std::logic_error("command \"" + std::string(face.key) + "\" is defined twice with different rows");
    }
    if (face.key.empty() || face.icon == 0) throw std::logic_error("a command row needs its key and icon");
    // The conflict checks all come before the first write, so a row they refuse leaves the table
    // as it was. Only defined rows are compared; a name without a row holds no shortcut.
    for (Command other : order) {
      const Face& f = faces[static_cast<uint8_t>(other)];
      if (face.shortcut && f.shortcut == face.shortcut)
        throw std::logic_error("\"" + std::string(face.key) + "\" takes the shortcut of \"" + std::string(f.key) +
                               "\"");
      if (face.alone && f.alone == face.alone)
        throw std::logic_error("\"" + std::string(face.key) + "\" takes the single key of \"" + std::string(f.key) +
                               "\"");
    }
    // For a feature's command the name is normally here already, put in by `named` with this same
    // value; the emplace below then changes nothing.
    if (auto it = by_name.find(face.key); it != by_name.end() && it->second != c)
      throw std::logic_error("two commands are named \"" + std::string(face.key) + "\"");
    faces[v] = face;
    const uint32_t cp = face.icon;  // every icon is in the private-use block: three bytes of UTF-8
    // For example U+E123 gives 0xE0 | 0xE = 0xEE, then 0x80 | 0x04 = 0x84, then 0x80 | 0x23 =
    // 0xA3. A code point outside 0x0800 to 0xFFFF would not fit this three-byte form.
    icon_text[v] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F)), 0};
    by_name.emplace(std::string(face.key), c);
    order.push_back(c);
    // Pairs with the acquire load in face_of: a thread that sees true also sees the face and icon
    // bytes written above. Setting the flag earlier would let a reader meet a half-written row.
    present[v].store(true, std::memory_order_release);
    // Raised last, so whoever reads the new count also finds the new row present.
    generation.fetch_add(1, std::memory_order_release);
  }
};

Table& table() {
  static Table* t = [] {
    auto* made = new Table;  // kept to the end of the process: lookups may run during static destruction
    std::lock_guard lock(made->mutex);
    for (const auto& [c, face] : BUILT_IN) made->publish(c, face);
    return made;
  }();
  return *t;
}

const Face* face_of(Command c) {
  const auto v = static_cast<uint8_t>(c);
  Table& t = table();
  return t.present[v].load(std::memory_order_acquire) ? &t.faces[v] : nullptr;
}

}  // namespace

// Only reserves a value: asking again for the same name returns the same command, and the lookups
// treat it as undefined until `define` gives it a row.
Command named(std::string_view key) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (auto it = t.by_name.find(key); it != t.by_name.end()) return it->second;
  if (t.next_free == NO_KEY) throw std::logic_error("no command value is left for \"" + std::string(key) + "\"");
  const auto c = static_cast<Command>(t.next_free++);
  t.by_name.emplace(std::string(key), c);
  return c;
}

void define(Command c, const Face& face) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Face f = face;
  // If no name was ever given to this command the key stays empty, and publish then throws.
  if (f.key.empty()) {
    // The row takes the name the command was made with (kept by the table, so the view stays valid).
    for (const auto& [name, named_c] : t.by_name)
      if (named_c == c) f.key = name;
  }
  t.publish(c, f);
}

bool is_command(uint8_t value) { return face_of(static_cast<Command>(value)) != nullptr; }

std::optional<Command> from_value(uint8_t value) {
  if (!is_command(value)) return std::nullopt;
  return static_cast<Command>(value);
}

std::string_view label_key(Command c) {
  const Face* f = face_of(c);
  return f ? f->key : std::string_view();
}

std::string_view icon(Command c) {
  // The view covers the three encoded bytes and leaves out the closing zero; it points into the
  // table, which is never freed.
  return face_of(c) ? std::string_view(table().icon_text[static_cast<uint8_t>(c)].data(), 3) : std::string_view();
}

uint32_t icon_code_point(Command c) {
  const Face* f = face_of(c);
  return f ? f->icon : 0;
}

std::optional<Shortcut> shortcut(Command c) {
  const Face* f = face_of(c);
  return f ? f->shortcut : std::nullopt;
}

std::optional<Key> key_alone(Command c) {
  const Face* f = face_of(c);
  return f ? f->alone : std::nullopt;
}

std::array<MenuPlace, 2> menu_places(Command c) {
  const Face* f = face_of(c);
  return f ? f->menus : std::array<MenuPlace, 2>{};
}

Check check(Command c) {
  const Face* f = face_of(c);
  return f ? f->check : Check::None;
}

std::vector<Command> defined() {
  Table& t = table();
  // The list is copied under the lock because another thread's `define` may grow the vector
  // meanwhile.
  std::lock_guard lock(t.mutex);
  return t.order;
}

std::vector<Command> all() {
  std::vector<Command> out = defined();
  // face_of cannot return null here: a command enters the order and gets its flag under one lock,
  // the one `defined` takes for its copy.
  std::erase_if(out, [](Command c) { return !face_of(c)->in_palette; });
  return out;
}

uint8_t first_own() { return FIRST_FREE; }

size_t generation() { return table().generation.load(std::memory_order_acquire); }

std::string_view key_name(Key k) {
  const auto i = static_cast<size_t>(k);
  return i < std::size(KEY_NAMES) ? KEY_NAMES[i] : std::string_view();
}

bool letter_or_digit(Key k) {
  const std::string_view n = key_name(k);
  // Turns away "F1" and "Tab" by length; one-character punctuation such as "[" passes this and
  // fails the ranges below.
  if (n.size() != 1) return false;
  const char ch = n[0];
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

}  // namespace command
