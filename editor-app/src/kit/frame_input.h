#pragma once
// One frame's input as the application's logic reads it: key presses with their modifiers, the clipboard
// events of Copy, Cut and Paste, whether a pointer button is held, whether anything happened at all, and the
// files dropped on the window. The window fills it from its event callbacks; tests build it by hand.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/commands.h"
#include "kit/view_mapping.h"

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_command = false;  // never held on this platform
  bool command = false;      // the platform's command modifier: Control here
  bool operator==(const Modifiers&) const = default;
};

// Keys that no command names but the frame logic reads.
enum class SpecialKey : uint8_t { None, Escape, Delete, Backspace, Plus, ArrowUp, ArrowDown, ArrowLeft, ArrowRight };

struct KeyEvent {
  enum class Kind : uint8_t { Press, Copy, Cut, Paste };
  Kind kind = Kind::Press;
  std::optional<Key> key;  // a key that commands name
  SpecialKey special = SpecialKey::None;
  bool repeat = false;     // a press repeated by holding the key
  Modifiers mods;          // modifiers held with it
  bool consumed = false;   // taken by a chord: later readers skip it

  static KeyEvent press(Key k, Modifiers m = {}, bool repeat = false) {
    KeyEvent e;
    e.key = k;
    e.mods = m;
    e.repeat = repeat;
    return e;
  }
  static KeyEvent press(SpecialKey s, Modifiers m = {}, bool repeat = false) {
    KeyEvent e;
    e.special = s;
    e.mods = m;
    e.repeat = repeat;
    return e;
  }
  static KeyEvent clipboard(Kind kind, Modifiers m = {}) {
    KeyEvent e;
    e.kind = kind;
    e.mods = m;
    return e;
  }
};

struct FrameInput {
  std::vector<KeyEvent> events;  // in the order they happened
  Modifiers held;                // modifiers held at the end of the frame's input
  bool pointer_held = false;     // any of the pointer buttons
  bool any_event = false;        // pointer, key, text, scroll or clipboard activity in this frame
  std::vector<std::string> dropped;  // paths dropped on the window, as the system gave them
  bool files_hovering = false;       // the window system of this platform never reports it
  // Every place the pointer was reported at in this frame, in order, in the window's points; the last is where
  // the toolkit sees it. A stroke goes through all of them: a slow frame takes many motions at once.
  std::vector<Vec2f> pointer_path;

  // Whether the frame has an unconsumed press of the key (repeats count).
  bool pressed(Key k) const;
  bool pressed(SpecialKey s) const;
  int press_count(SpecialKey s) const;
};

// The event a key of the window system gives (GLFW key code, GLFW modifier bits, GLFW action), absent for keys
// and actions the program does not read. Control with C, X or V becomes the Copy, Cut or Paste event instead of
// a press; Shift turns the bracket keys into braces and the equals key into Plus.
std::optional<KeyEvent> key_event_from_glfw(int key, int mods, int action);
// GLFW modifier bits as modifiers.
Modifiers modifiers_from_glfw(int mods);
