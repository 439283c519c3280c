#pragma once
// The window system's events handed to the window system library, at once or after waiting for one.
// On X11 the library drops a key's press that carries the time of that key's last press (its guard against an
// input method's copies), and then the release after it; and it takes a release followed within 20 ms by a press
// of the same key for the key held and repeating. Input that comes in one burst (a remote desktop, a macro,
// events sent together) carries one millisecond for many events: a Ctrl+A typed right after an "a" reached the
// program as nothing, three quick Backspaces as one. So before the library reads them, the presses waiting in
// the connection are given times that keep every tap: after the key's last press, and, for a press right after
// its own release well before the key could repeat, 20 ms after that release.
#include <array>
#include <cstdint>

// The times handed over with the key presses of one connection, taken in the order they come.
class KeyPressTimes {
 public:
  static constexpr int KEYS = 256;  // the window system's key codes
  // The time to hand over with a press of `key` at `time` (the window system's milliseconds); `after_release`
  // when the event right before it is that key's release, at `release_time`.
  uint32_t press(int key, uint32_t time, bool after_release, uint32_t release_time);
  // The shortest hold before the window system repeats a key.
  void set_repeat_delay(uint32_t ms) { repeat_delay_ = ms; }

 private:
  std::array<uint32_t, KEYS> last_{};       // the time handed over with the key's last press; 0: none yet
  std::array<uint32_t, KEYS> held_from_{};  // the time handed over with the press that began its hold
  uint32_t repeat_delay_ = 100;
};

class EventPump {
 public:
  // Hands over the events that came.
  void poll();
  // Waits at most `seconds` when no event waits and no wake came, then hands over the events that came.
  void wait(double seconds);
  // Ends the wait from any thread.
  static void wake();

 private:
  void space_presses();
  KeyPressTimes times_;
  bool started_ = false;
};
