#include "shell/event_pump.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/XKBlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

// The library's connection to the X server (its native access header also needs the screen extension's).
extern "C" Display* glfwGetX11Display(void);

namespace {

// The library takes a release followed this soon by a press of the same key for the key repeating.
constexpr uint32_t REPEAT_GAP_MS = 20;
// Presses earlier than the key's last by more than this are a clock that started again, left as they are.
constexpr uint32_t BACKWARDS_MS = 60000;

// Counts the wakes asked since the last wait; -1 where none could be made (the waits then end only by events).
int wake_fd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

bool before_or_at(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) <= 0; }

struct Scan {
  KeyPressTimes* times = nullptr;
  bool after_release = false;  // the event before was a key's release
  unsigned release_key = 0;
  uint32_t release_time = 0;
};

// Looks at every waiting event without taking any: the connection's queue is read, never reordered.
Bool look(Display*, XEvent* e, XPointer arg) {
  Scan& s = *reinterpret_cast<Scan*>(arg);
  if (e->type == KeyPress) {
    const bool after = s.after_release && s.release_key == e->xkey.keycode;
    e->xkey.time = s.times->press(static_cast<int>(e->xkey.keycode), static_cast<uint32_t>(e->xkey.time), after,
                                  s.release_time);
  }
  s.after_release = e->type == KeyRelease;
  if (s.after_release) {
    s.release_key = e->xkey.keycode;
    s.release_time = static_cast<uint32_t>(e->xkey.time);
  }
  return False;
}

}  // namespace

uint32_t KeyPressTimes::press(int key, uint32_t time, bool after_release, uint32_t release_time) {
  if (key < 0 || key >= KEYS) return time;
  const size_t k = static_cast<size_t>(key);
  const bool seen = last_[k] != 0;
  uint32_t t = time;
  bool repeat = false;
  if (after_release && !before_or_at(time, release_time - 1) && time - release_time < REPEAT_GAP_MS) {
    // The window system's own repeat of a held key comes as a release and a press, never before its delay.
    if (seen && time - held_from_[k] >= repeat_delay_ && !before_or_at(time, held_from_[k])) repeat = true;
    else t = release_time + REPEAT_GAP_MS;
  }
  if (seen && before_or_at(t, last_[k]) && last_[k] - t < BACKWARDS_MS) t = last_[k] + 1;
  if (!seen || !before_or_at(t, last_[k])) last_[k] = t;
  if (!repeat) held_from_[k] = t;
  return t;
}

void EventPump::space_presses() {
  Display* d = glfwGetX11Display();
  if (!d) return;
  if (!started_) {
    started_ = true;
    unsigned delay = 0, interval = 0;
    if (XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval) && delay > 0) times_.set_repeat_delay(delay);
  }
  Scan scan;
  scan.times = &times_;
  XEvent none;
  XCheckIfEvent(d, &none, look, reinterpret_cast<XPointer>(&scan));
}

void EventPump::poll() {
  space_presses();
  glfwPollEvents();
}

void EventPump::wait(double seconds) {
  Display* d = glfwGetX11Display();
  if (!d) {
    glfwWaitEventsTimeout(seconds);
    return;
  }
  // The library's own wait reads the events and hands them over at once: the wait is on the connection here,
  // and on the wakes, which take the place of the library's empty events.
  const int wakes = wake_fd();
  if (XPending(d) == 0) {
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakes, POLLIN, 0}};
    const double ms = std::clamp(std::ceil(seconds * 1000.0), 1.0, 3.6e6);
    ::poll(p, wakes >= 0 ? 2 : 1, static_cast<int>(ms));
  }
  if (wakes >= 0) {
    uint64_t n = 0;
    [[maybe_unused]] const ssize_t r = ::read(wakes, &n, sizeof n);
  }
  poll();
}

void EventPump::wake() {
  const int fd = wake_fd();
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t r = ::write(fd, &one, sizeof one);
}
