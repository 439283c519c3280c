// The times given to key presses before the window system library reads them: read by the library's rules on
// X11, every tap of a burst (one millisecond for all its events) is a press and a release, and a key held past
// the window system's repeat delay still repeats.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/event_pump.h"

namespace {

struct KeyEvent {
  enum Kind { Press, Release, OtherKey } kind;
  uint32_t time = 0;
};

struct Reading {
  int presses = 0, repeats = 0, releases = 0;
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Reading& r) {
  return o << r.presses << " presses, " << r.repeats << " repeats, " << r.releases << " releases";
}

// One key's events as the library reads them: a press at a time not after the key's last press it took is
// dropped; a release followed by that key's press within 20 ms is taken for a repeat and dropped; a release of a
// key not down is dropped; a press of a key down is a repeat. With `times`, each press first gets its time there.
Reading read(std::vector<KeyEvent> events, KeyPressTimes* times) {
  constexpr int KEY = 38;
  if (times)
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].kind == KeyEvent::Press) {
        const bool after = i > 0 && events[i - 1].kind == KeyEvent::Release;
        events[i].time = times->press(KEY, events[i].time, after, after ? events[i - 1].time : 0);
      }
  Reading r;
  std::optional<uint32_t> last_press;
  bool down = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const KeyEvent& e = events[i];
    if (e.kind == KeyEvent::Press) {
      if (last_press && e.time <= *last_press) continue;
      last_press = e.time;
      if (down) ++r.repeats;
      else ++r.presses;
      down = true;
    } else if (e.kind == KeyEvent::Release) {
      const bool repeat_next = i + 1 < events.size() && events[i + 1].kind == KeyEvent::Press &&
                               events[i + 1].time >= e.time && events[i + 1].time - e.time < 20;
      if (repeat_next || !down) continue;
      ++r.releases;
      down = false;
    }
  }
  return r;
}

TEST(KeyPressTimes, EveryTapOfABurstReachesTheLibraryAndHeldKeysStillRepeat) {
  using K = KeyEvent;
  struct Case {
    const char* what;
    std::vector<KeyEvent> events;
    Reading read;  // what the library must read
  };
  const Case cases[] = {
      {"three taps within one millisecond",
       {{K::Press, 5000}, {K::Release, 5000}, {K::Press, 5000}, {K::Release, 5000}, {K::Press, 5000},
        {K::Release, 5000}},
       {3, 0, 3}},
      {"the key pressed again after another key within one millisecond (Ctrl+A after an a)",
       {{K::Press, 5000}, {K::Release, 5000}, {K::OtherKey, 5000}, {K::Press, 5000}, {K::Release, 5000}},
       {2, 0, 2}},
      {"taps 5 ms apart",
       {{K::Press, 5000}, {K::Release, 5002}, {K::Press, 5005}, {K::Release, 5007}},
       {2, 0, 2}},
      {"a key held past the repeat delay, repeated by the window system as a release and a press",
       {{K::Press, 5000}, {K::Release, 5600}, {K::Press, 5600}, {K::Release, 5640}, {K::Press, 5640},
        {K::Release, 5900}},
       {1, 2, 1}},
      {"a key held past the repeat delay, repeated as presses alone",
       {{K::Press, 5000}, {K::Press, 5600}, {K::Press, 5640}, {K::Release, 5900}},
       {1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyPressTimes times;
    times.set_repeat_delay(500);
    EXPECT_EQ(read(c.events, &times), c.read);
  }
}

TEST(KeyPressTimes, PressesTheLibraryKeepsAreLeftTheirTimes) {
  KeyPressTimes times;
  times.set_repeat_delay(500);
  EXPECT_EQ(times.press(10, 5000, false, 0), 5000u);
  EXPECT_EQ(times.press(10, 5100, true, 5060), 5100u);  // 40 ms after its release
  EXPECT_EQ(times.press(11, 5100, false, 0), 5100u);    // another key at the same time
  EXPECT_EQ(times.press(10, 5700, true, 5700), 5700u);  // the window system's repeat, 600 ms into the hold
  // A server whose clock started again: its times are taken as they come.
  EXPECT_EQ(times.press(12, 900000, false, 0), 900000u);
  EXPECT_EQ(times.press(12, 40, false, 0), 40u);
}

}  // namespace
