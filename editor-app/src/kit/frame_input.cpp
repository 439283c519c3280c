/*
 * Answers queries about a frame's key events and turns GLFW key codes into those events. The
 * queries scan the list afresh and skip consumed entries, so an answer changes as soon as a reader
 * consumes an event. The translation tries clipboard chords first, then the contiguous ranges of
 * letters, digits and function keys, and last a switch over single keys.
 */
#include "kit/frame_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

bool FrameInput::pressed(Key k) const {
  for (const KeyEvent& e : events)
    if (e.kind == KeyEvent::Kind::Press && !e.consumed && e.key == k) return true;
  return false;
}

int FrameInput::press_count(SpecialKey s) const {
  // An event with `key` set is left out whatever its `special` holds. Repeats count, so a held
  // arrow can give more than one in a frame.
  int n = 0;
  for (const KeyEvent& e : events)
    if (e.kind == KeyEvent::Kind::Press && !e.consumed && !e.key && e.special == s) ++n;
  return n;
}

bool FrameInput::pressed(SpecialKey s) const { return press_count(s) > 0; }

Modifiers modifiers_from_glfw(int mods) {
  Modifiers m;
  m.alt = (mods & GLFW_MOD_ALT) != 0;
  m.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
  m.shift = (mods & GLFW_MOD_SHIFT) != 0;
  m.command = m.ctrl;
  return m;
}

std::optional<KeyEvent> key_event_from_glfw(int key, int mods, int action) {
  if (action != GLFW_PRESS && action != GLFW_REPEAT) return std::nullopt;
  const Modifiers m = modifiers_from_glfw(mods);
  const bool repeat = action == GLFW_REPEAT;
  // Control+Alt+C stays a press of C, while Control+Shift+C is still a Copy. Clipboard events
  // carry no repeat flag, so holding Control+V gives a Paste for each repeat.
  if (m.command && !m.alt) {
    if (key == GLFW_KEY_C) return KeyEvent::clipboard(KeyEvent::Kind::Copy, m);
    if (key == GLFW_KEY_X) return KeyEvent::clipboard(KeyEvent::Kind::Cut, m);
    if (key == GLFW_KEY_V) return KeyEvent::clipboard(KeyEvent::Kind::Paste, m);
  }
  auto named = [&](Key k) { return KeyEvent::press(k, m, repeat); };
  auto special = [&](SpecialKey s) { return KeyEvent::press(s, m, repeat); };
  // Needs the letters of Key to be consecutive and in GLFW's order: GLFW_KEY_C is two past
  // GLFW_KEY_A and lands two past Key::A.
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return named(static_cast<Key>(static_cast<int>(Key::A) + key - GLFW_KEY_A));
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
    return named(static_cast<Key>(static_cast<int>(Key::Digit0) + key - GLFW_KEY_0));
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25)
    return named(static_cast<Key>(static_cast<int>(Key::F1) + key - GLFW_KEY_F1));
  switch (key) {
    case GLFW_KEY_TAB: return named(Key::Tab);
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return named(Key::Enter);
    case GLFW_KEY_LEFT_BRACKET: return named(m.shift ? Key::LeftBrace : Key::LeftBracket);
    case GLFW_KEY_RIGHT_BRACKET: return named(m.shift ? Key::RightBrace : Key::RightBracket);
    case GLFW_KEY_BACKSLASH: return named(Key::Backslash);
    case GLFW_KEY_SEMICOLON: return named(Key::Semicolon);
    case GLFW_KEY_COMMA: return named(Key::Comma);
    // Shift stays set in the modifiers, unlike a plain keypad plus.
    case GLFW_KEY_EQUAL: return m.shift ? special(SpecialKey::Plus) : named(Key::Equals);
    case GLFW_KEY_KP_ADD: return special(SpecialKey::Plus);
    case GLFW_KEY_MINUS:
    case GLFW_KEY_KP_SUBTRACT: return named(Key::Minus);
    case GLFW_KEY_ESCAPE: return special(SpecialKey::Escape);
    case GLFW_KEY_DELETE: return special(SpecialKey::Delete);
    case GLFW_KEY_BACKSPACE: return special(SpecialKey::Backspace);
    case GLFW_KEY_UP: return special(SpecialKey::ArrowUp);
    case GLFW_KEY_DOWN: return special(SpecialKey::ArrowDown);
    case GLFW_KEY_LEFT: return special(SpecialKey::ArrowLeft);
    case GLFW_KEY_RIGHT: return special(SpecialKey::ArrowRight);
    default: return std::nullopt;
  }
}
