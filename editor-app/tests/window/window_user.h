#pragma once
// The user at the test run's X server: the one way the window tests hand a window its input, whether the App runs
// in the test's process (AppWindow) or the program runs as a process of its own (ProgramWindowTest). Each event
// goes to the server at once; what follows it is the harness's: frames of the App, or nothing for the program,
// which queues its input and takes it by itself. An event with `sync` off waits in the connection until one is
// sent at once (or sync()), and all leave together: a burst, as a fast hand's come within a frame. Points are on
// the root: a harness adds its window's place.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <initializer_list>
#include <string>

class WindowUser {
 public:
  explicit WindowUser(::Display* d = nullptr) : d_(d) {}

  ::Display* display() const { return d_; }

  // The pointer to a point of the root.
  void pointer(int x, int y, bool sync = true) const {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    if (sync) XSync(d_, False);
  }
  // A button (1 the primary; 4 and 5 the wheel's notches) pressed or released where the pointer is.
  void button(bool down, unsigned which = 1, bool sync = true) const {
    XTestFakeButtonEvent(d_, which, down ? True : False, CurrentTime);
    if (sync) XSync(d_, False);
  }
  // A key down or up.
  void key(KeySym k, bool down, bool sync = true) const {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), down ? True : False, CurrentTime);
    if (sync) XSync(d_, False);
  }
  // The events not yet sent, sent.
  void sync() const { XSync(d_, False); }
  // The keyboard to the window, as a click on it would give it.
  void focus(::Window w) const {
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
  }
  // A key down and up with modifiers held, in one burst; `held`, when given, runs while the key is down (frames,
  // for a toolkit that sees a key only while it is down at a frame), `after` once everything is up.
  void chord(std::initializer_list<KeySym> modifiers, KeySym k, const std::function<void()>& held = {},
             const std::function<void()>& after = {}) const {
    for (KeySym m : modifiers) key(m, true, false);
    key(k, true, false);
    if (held) {
      XSync(d_, False);
      held();
    }
    key(k, false, false);
    for (KeySym m : modifiers) key(m, false, false);
    XSync(d_, False);
    if (after) after();
  }
  // Letters, digits and spaces typed one after another, capitals with Shift.
  void type(const std::string& ascii, bool sync = true) const {
    for (char c : ascii) {
      const bool upper = c >= 'A' && c <= 'Z';
      const KeySym k = c == ' ' ? XK_space : XStringToKeysym(std::string(1, char(upper ? c - 'A' + 'a' : c)).c_str());
      if (upper) key(XK_Shift_L, true, sync);
      key(k, true, sync);
      key(k, false, sync);
      if (upper) key(XK_Shift_L, false, sync);
    }
  }

 private:
  ::Display* d_;
};
