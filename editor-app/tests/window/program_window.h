#pragma once
// The program itself started under the test run's X server, each run with its own settings and log folders, and
// its window watched and driven from outside as a user and a window manager would: keys, pointer drags, closing.
// Its input goes through the window tests' one user (window_user.h), as that of the App in a window of the test's
// own (app_window.h) does.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../test_support.h"
#include "window_user.h"
#include "x11_shot.h"

// Starts the program with APPDATA and LOCALAPPDATA under home and the environment changed as asked (a value of
// none unsets the variable); the program's standard error goes to home/stderr.txt. The process id.
inline pid_t start_program(const std::filesystem::path& home,
                           const std::map<std::string, std::optional<std::string>>& env_changes,
                           const std::vector<std::string>& args = {}) {
  std::filesystem::create_directories(home);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["APPDATA"] = (home / "roaming").string();
  env["LOCALAPPDATA"] = (home / "local").string();
  env.erase("EDITOR_RENDERER");
#ifdef KESTRAVA_KEEP_MODULES_SO
  // Sanitizer runs: drivers stay loaded so that the leak check at exit sees only the program's own leaks.
  env["LD_PRELOAD"] = KESTRAVA_KEEP_MODULES_SO;
  env["ASAN_OPTIONS"] = (env.count("ASAN_OPTIONS") ? env["ASAN_OPTIONS"] + ":" : std::string()) + "verify_asan_link_order=0";
#endif
  for (const auto& [k, v] : env_changes) {
    if (v) env[k] = *v;
    else env.erase(k);
  }
  std::vector<std::string> kv;
  for (const auto& [k, v] : env) kv.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : kv) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{KESTRAVA_PROGRAM};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string out = (home / "stderr.txt").string();
    FILE* f = std::freopen(out.c_str(), "w", stderr);
    (void)f;
    execve(KESTRAVA_PROGRAM, argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The exit code of the process (128 + the signal when a signal ended it), or none when it did not end in time:
// it is then killed.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// The X server as the user's side of the program's window.
class ProgramDisplay : public x11shot::Connection {
 public:
  // The window's position on the root and its size.
  std::array<int, 4> geometry(::Window w) const {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  // The window's title as the window system holds it (_NET_WM_NAME, UTF-8).
  std::string title(::Window w) const {
    Atom net_name = XInternAtom(d_, "_NET_WM_NAME", False), utf8 = XInternAtom(d_, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, w, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return out;
  }

  // The user's input through this connection.
  WindowUser user() const { return WindowUser(d_); }

  // Presses a key with modifiers in the window, focused first, as a keyboard would.
  void press(::Window w, KeySym key, std::initializer_list<KeySym> modifiers = {}) const {
    user().focus(w);
    user().chord(modifiers, key);
  }

  // The pointer to a place on the root.
  void move_pointer(int x, int y) const { user().pointer(x, y); }

  // A drag with the primary button in window coordinates, in eight steps. The program queues its input and hands
  // it over a change per frame (the press where it happened, the release after the last motion), so the press and
  // the release need no pauses; but motions that come within one frame merge into one, so the steps are spaced as
  // a hand moves the pointer, each a frame of its own on a quiet machine.
  void drag(::Window w, int x0, int y0, int dx, int dy) const {
    auto g = geometry(w);
    move_pointer(g[0] + x0, g[1] + y0);
    user().button(true);
    // Held a moment before it moves, as a hand does: the window's own move and resize strips begin on the press
    // and follow the motions after it, and a first motion merged with the next by a slow frame loses its step.
    pause(250);
    for (int i = 1; i <= 8; ++i) {
      pause();  // the hand's pace
      move_pointer(g[0] + x0 + dx * i / 8, g[1] + y0 + dy * i / 8);
    }
    user().button(false);
  }

  // What a window manager sends when the user closes a window.
  void request_close(::Window w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

  // The wait between two looks at the window or a file while waiting for a change, never in place of one.
  static void pause(int ms = 60) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Screenshots until two in a row, taken a moment apart, are the same: the program drew what it had to. For a
  // check that something did not happen; the last screenshot when the window never stood still within `limit`.
  // `apart`: how long the two screenshots are apart.
  std::optional<x11shot::Shot> still(::Window w, std::chrono::milliseconds limit = std::chrono::seconds(30),
                                     int apart = 150) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<x11shot::Shot> last;
    while (std::chrono::steady_clock::now() < end) {
      std::optional<x11shot::Shot> s = capture(w);
      if (s && last && s->rgb == last->rgb) return s;
      if (s) last = std::move(s);
      pause(apart);
    }
    return last;
  }

  // Screenshots until one differs from `before` and the next one, taken a moment later, is the same: the program
  // took the input sent and finished drawing what it does. The last screenshot when that did not come within
  // `limit` (none while the window is not viewable).
  std::optional<x11shot::Shot> changed_from(::Window w, const x11shot::Shot& before,
                                            std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<x11shot::Shot> last;
    bool changed = false;
    while (std::chrono::steady_clock::now() < end) {
      std::optional<x11shot::Shot> s = capture(w);
      if (s) {
        const bool differs = s->width != before.width || s->height != before.height || s->rgb != before.rgb;
        if (changed && last && s->rgb == last->rgb) return s;
        changed = changed || differs;
        last = std::move(s);
      }
      pause(80);
    }
    return last;
  }
};

// The editing screen of a document: the tool column and the menu bar in their greys.
inline bool editing(const x11shot::Shot& s) {
  return s.width >= 900 && s.grey(3, 400, 47) && s.grey(600, 2, 47);
}

// The mean brightness (0-255) of a part of a screenshot, its bounds as fractions of the width and height,
// sampled every 6 pixels.
inline double canvas_brightness(const x11shot::Shot& s, double x0 = 0.12, double x1 = 0.68, double y0 = 0.25,
                                double y1 = 0.85) {
  double sum = 0;
  int n = 0;
  for (int y = int(s.height * y0); y < int(s.height * y1); y += 6)
    for (int x = int(s.width * x0); x < int(s.width * x1); x += 6) {
      const x11shot::Rgb c = s.color(x, y);
      sum += (c.r + c.g + c.b) / 3.0;
      ++n;
    }
  return n ? sum / n : 0.0;
}

// Screenshots of a started program's window until `ready` holds for one; the last screenshot. The window is found
// by the program's pid (again after a capture fails); when the program ends early the failure names its standard
// error (kept in home/"stderr.txt") and `pid` becomes -1.
inline std::optional<x11shot::Shot> wait_for_window(const ProgramDisplay& x, pid_t& pid, ::Window& window,
                                                    const std::filesystem::path& home,
                                                    const std::function<bool(const x11shot::Shot&)>& ready,
                                                    std::chrono::milliseconds limit, int pause_ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::optional<x11shot::Shot> last;
  while (std::chrono::steady_clock::now() < end) {
    if (!window) window = x.window_of(pid).value_or(0);
    if (window) {
      last = x.capture(window);
      if (!last) window = 0;
      else if (ready(*last)) return last;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      ADD_FAILURE() << "the program ended early: " << read_text(home / "stderr.txt");
      return std::nullopt;
    }
    ProgramDisplay::pause(pause_ms);
  }
  return last;
}

// The fixture of a test that starts the program itself on each renderer (the test's parameter): its own home among
// the run's artefacts, cleared first ("<name>-home/<renderer>": settings, logs and standard error), its window
// watched until a screen is ready, its screenshots kept beside it ("<name>-<what>-<renderer>.png"), and the
// program ended with the test. A suite of plain tests (TEST_F) may run on one renderer instead.
class ProgramWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  // How the program ends when the test is over.
  enum class Ending {
    Killed,          // at once
    Closed,          // its window closed as a user would: it must end by itself
    ClosedOrKilled,  // its window closed, and the program killed when it does not end (a quit may ask first)
  };

  // Whose home a run has: its renderer's, enough while the suite has one test, or its test's own
  // ("<name>-home/<test>-<renderer>"), for a suite whose tests may run side by side.
  enum class Homes { PerRenderer, PerTest };

  // `poll_ms`: the pause between two looks at the window while waiting for a screen.
  ProgramWindowTest(std::string name, Ending ending, int poll_ms, Homes homes = Homes::PerRenderer)
      : name_(std::move(name)), ending_(ending), poll_ms_(poll_ms), homes_(homes) {}
  // A suite of plain tests on this renderer alone: a home per test ("<name>-home/<test>") and screenshots named
  // without the renderer ("<name>-<what>.png").
  ProgramWindowTest(std::string name, Ending ending, int poll_ms, const char* only_renderer)
      : name_(std::move(name)), ending_(ending), poll_ms_(poll_ms), homes_(Homes::PerTest),
        only_renderer_(only_renderer) {}

  // "vulkan" or "opengl".
  const char* renderer() const { return only_renderer_ ? only_renderer_ : GetParam(); }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_NE(x.get(), nullptr);
    std::string run = homes_ == Homes::PerRenderer ? GetParam()
                                                   : ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(run.begin(), run.end(), '/', '-');
    home_ = std::filesystem::path(KESTRAVA_ARTEFACT_DIR) / (name_ + "-home") / run;
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    std::filesystem::create_directories(home_);
  }

  void TearDown() override {
    if (pid_ <= 0) return;
    if (ending_ == Ending::Killed) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      return;
    }
    if (w_) x.request_close(w_);
    if (ending_ == Ending::Closed) {
      if (!wait_exit(pid_, std::chrono::seconds(20))) ADD_FAILURE() << "the program did not end";
    } else if (!wait_exit(pid_, std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      wait_exit(pid_, std::chrono::seconds(10));
    }
  }

  // Starts the program with these arguments on the test's renderer, the environment changed as asked.
  void start(const std::vector<std::string>& args = {}, std::map<std::string, std::optional<std::string>> env = {}) {
    if (std::string(renderer()) == "opengl") env["EDITOR_RENDERER"] = "gl";
    pid_ = start_program(home_, env, args);
  }
  // Whether the program still runs; once it ended, the test is done with it.
  bool running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
  }
  // The window as it is now; none while the program shows none (it is found by the program's pid, again after a
  // capture fails).
  std::optional<x11shot::Shot> look() {
    if (!w_) w_ = x.window_of(pid_).value_or(0);
    std::optional<x11shot::Shot> s = w_ ? x.capture(w_) : std::nullopt;
    if (!s) w_ = 0;
    return s;
  }
  // The program killed now: the test is done with it.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // The program's standard error once it holds `text` (its log lines are there too), or as it is when `limit`
  // passed first.
  std::string output_once(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string out = read_text(home_ / "stderr.txt");
    while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      ProgramDisplay::pause(poll_ms_);
      out = read_text(home_ / "stderr.txt");
    }
    return out;
  }
  // The program's exit code once it ended by itself within `limit` (128 + the signal that ended it), or none when
  // it did not and was killed. Either way the test is done with it.
  std::optional<int> exit_code(std::chrono::milliseconds limit) {
    const std::optional<int> code = pid_ > 0 ? wait_exit(pid_, limit) : std::nullopt;
    pid_ = -1;
    return code;
  }

  std::optional<x11shot::Shot> wait_for(const std::function<bool(const x11shot::Shot&)>& ready,
                                        std::chrono::milliseconds limit) {
    return wait_for_window(x, pid_, w_, home_, ready, limit, poll_ms_);
  }
  std::optional<x11shot::Shot> wait_for(const std::function<bool(const x11shot::Shot&)>& ready, int seconds) {
    return wait_for(ready, std::chrono::seconds(seconds));
  }

  // The window once it changed from `before` and stopped changing (see ProgramDisplay::changed_from).
  std::optional<x11shot::Shot> changed_from(const x11shot::Shot& before, int seconds = 30) {
    return x.changed_from(w_, before, std::chrono::seconds(seconds));
  }
  // The window as it is now; a failure when it cannot be captured.
  x11shot::Shot now() {
    std::optional<x11shot::Shot> s = x.capture(w_);
    if (!s) ADD_FAILURE() << "the window could not be captured";
    return s.value_or(x11shot::Shot{});
  }

  // The pointer to a point of the program's window.
  void pointer_to(int wx, int wy) {
    auto g = x.geometry(w_);
    x.move_pointer(g[0] + wx, g[1] + wy);
  }
  // A button (the primary one unless told) pressed or released where the pointer is.
  void button(bool down, unsigned which = 1) { x.user().button(down, which); }
  // A click of a button (the primary one unless told) at a point of the window. The program queues its input and
  // hands it over a change per frame: the press and the release need no pause, however slow its frames.
  void click_at(int wx, int wy, unsigned which = 1) {
    pointer_to(wx, wy);
    button(true, which);
    button(false, which);
  }
  // A key down or up.
  void key(KeySym k, bool down) { x.user().key(k, down); }
  // Letters, digits and spaces typed one after another, capitals with Shift (the program queues the keys, so a
  // slow frame loses none).
  void type(const std::string& ascii) { x.user().type(ascii); }

  void keep(const x11shot::Shot& s, const std::string& what) const {
    const std::string tail = only_renderer_ ? std::string() : std::string("-") + GetParam();
    x11shot::save_png(s, std::filesystem::path(KESTRAVA_ARTEFACT_DIR) / (name_ + "-" + what + tail + ".png"));
  }

  ProgramDisplay x;
  ::Window w_ = 0;
  pid_t pid_ = -1;
  std::filesystem::path home_;

 private:
  std::string name_;
  Ending ending_;
  int poll_ms_;
  Homes homes_;
  const char* only_renderer_ = nullptr;
};
