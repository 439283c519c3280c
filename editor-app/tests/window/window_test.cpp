// Starts the program under the test run's X server, waits until its window shows the theme's bars, keeps a
// screenshot, closes the window as a window manager would and checks the log of the run.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After the test framework: X11's macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_shot.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Rgb {
  int r, g, b;
};

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool save_png(const Shot& s, const fs::path& path) { return x11shot::save_png({s.width, s.height, s.rgb}, path); }

class XConn : public x11shot::Connection {
 public:
  std::optional<Shot> capture(Window w) {
    std::optional<x11shot::Shot> got = Connection::capture(w);
    if (!got) return std::nullopt;
    Shot s;
    s.width = got->width;
    s.height = got->height;
    s.rgb = std::move(got->rgb);
    return s;
  }

  // The window's title as the window system holds it (_NET_WM_NAME, UTF-8).
  std::string title(Window w) {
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

  // Presses a key with modifiers in the focused window, as a keyboard would.
  void press(Window w, KeySym key, std::initializer_list<KeySym> modifiers) {
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
    for (KeySym m : modifiers) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, m), True, CurrentTime);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), True, CurrentTime);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), False, CurrentTime);
    for (KeySym m : modifiers) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, m), False, CurrentTime);
    XSync(d_, False);
  }

  void move_pointer(int x, int y) {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XSync(d_, False);
  }

  // What a window manager sends when the user closes a window.
  void request_close(Window w) {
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
};

bool near(Rgb c, int r, int g, int b, int tol = 3) {
  return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}

// The theme's bars: the top bar in grey 47 with lighter text on it, the central area in grey 38,
// the bottom bar in grey 47.
bool shows_the_bars(const Shot& s, std::string* why = nullptr) {
  if (s.width < 400 || s.height < 300) return false;
  int bar = 0, text = 0;
  for (int y = 2; y < 34; ++y)
    for (int x = 0; x < 300; ++x) {
      Rgb c = s.at(x, y);
      if (near(c, 47, 47, 47)) ++bar;
      if (c.r > 120 && c.g > 120 && c.b > 120) ++text;
    }
  // The middle is the central area of the library view, filled in grey 38.
  const bool middle = near(s.at(s.width / 2, s.height / 2), 38, 38, 38) && near(s.at(s.width / 4, s.height / 3), 38, 38, 38);
  const bool bottom = near(s.at(s.width / 2, s.height - 6), 47, 47, 47);
  if (why) {
    Rgb m = s.at(s.width / 2, s.height / 2);
    *why = "bar px " + std::to_string(bar) + ", text px " + std::to_string(text) + ", middle (" + std::to_string(m.r) +
           "," + std::to_string(m.g) + "," + std::to_string(m.b) + "), bottom " + (bottom ? "ok" : "no");
  }
  return bar > 300 * 32 / 2 && text > 20 && middle && bottom;
}

struct ProgramRun {
  pid_t pid = -1;
  fs::path home;
  fs::path log() const { return home / "local/Kestrava/Logs/editor.log"; }
  fs::path settings() const { return home / "roaming/Kestrava/settings.ron"; }
};

ProgramRun start(const std::map<std::string, std::optional<std::string>>& env_changes, const fs::path& home) {
  ProgramRun r;
  r.home = home;
  fs::create_directories(home);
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
  r.pid = fork();
  if (r.pid == 0) {
    const std::string out = (home / "stderr.txt").string();
    FILE* f = std::freopen(out.c_str(), "w", stderr);
    (void)f;
    char* argv[] = {const_cast<char*>(KESTRAVA_PROGRAM), nullptr};
    execve(KESTRAVA_PROGRAM, argv, envp.data());
    _exit(127);
  }
  return r;
}

std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    int status = 0;
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

class WindowRun : public ::testing::Test {
 protected:
  // Starts the program and waits until its window shows the bars; the window, or 0.
  Window start_and_wait(XConn& x, ProgramRun& run, const std::map<std::string, std::optional<std::string>>& env) {
    run = start(env, home_);
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::seconds(60)) {
      if (auto w = x.window_of(run.pid)) {
        if (auto shot = x.capture(*w); shot && shows_the_bars(*shot)) return *w;
      }
      int status;
      if (waitpid(run.pid, &status, WNOHANG) == run.pid) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    home_ = fs::path(KESTRAVA_ARTEFACT_DIR) / "window-test-home" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Starts the program, waits for its first drawn frame, keeps the screenshot and closes the window.
  void open_draw_close(const std::map<std::string, std::optional<std::string>>& env, const std::string& shot_name) {
    XConn x;
    ASSERT_NE(x.get(), nullptr);
    const auto t0 = Clock::now();
    ProgramRun run = start(env, home_);
    ASSERT_GT(run.pid, 0);
    Window w = 0;  // 0 until the program's window is found
    std::optional<Shot> shot;
    std::string why;
    double first_frame_ms = -1;
    while (Clock::now() - t0 < std::chrono::seconds(60)) {
      if (!w) w = x.window_of(run.pid).value_or(0);
      if (w) {
        shot = x.capture(w);
        if (!shot) w = 0;  // not shown yet, or replaced by the window of a second attempt
        if (shot && shows_the_bars(*shot, &why)) {
          first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
          break;
        }
      }
      int status;
      if (waitpid(run.pid, &status, WNOHANG) == run.pid) FAIL() << "the program ended early: " << read_text(run.home / "stderr.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (shot) save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / shot_name);
    ASSERT_NE(w, 0u) << "no window appeared";
    ASSERT_GE(first_frame_ms, 0) << "the window never showed the bars: " << why;
    std::printf("%s: first drawn frame after %.0f ms (from process start, polled every 10 ms)\n", shot_name.c_str(),
                first_frame_ms);
    RecordProperty("first_frame_ms", static_cast<int>(first_frame_ms));

    x.request_close(w);
    auto code = wait_exit(run.pid, std::chrono::seconds(20));
    ASSERT_TRUE(code) << "the window did not close";
    EXPECT_EQ(*code, 0) << read_text(run.home / "stderr.txt");
    log_ = read_text(run.log());
    EXPECT_EQ(log_.rfind("[", 0), 0u);
    EXPECT_NE(log_.find("] start 1.2.2 (x86_64)\n"), std::string::npos) << log_;
    EXPECT_EQ(log_.find('\n'), log_.find("] start 1.2.2 (x86_64)\n") + 22) << "the start line comes first";
    EXPECT_NE(log_.find("] quit\n"), std::string::npos) << log_;
    // The window's storage was written at exit, and the running marker removed.
    EXPECT_NE(read_text(run.settings()).find("\"imgui\""), std::string::npos);
    EXPECT_TRUE(fs::is_empty(home_ / "roaming/Kestrava/Recovery"));
  }

  fs::path home_;
  std::string log_;
};

TEST_F(WindowRun, VulkanDrawsTheWindow) {
  open_draw_close({}, "window-vulkan.png");
  EXPECT_EQ(log_.find("trying OpenGL"), std::string::npos) << log_;
}

TEST_F(WindowRun, OpenGlDrawsTheWindow) { open_draw_close({{"EDITOR_RENDERER", "gl"}}, "window-opengl.png"); }

TEST_F(WindowRun, VulkanFailureFallsBackToOpenGl) {
  open_draw_close({{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}, {"VK_DRIVER_FILES", "/nonexistent/icd.json"}},
                  "window-fallback.png");
  EXPECT_NE(log_.find("] interface: couldn't start on Vulkan ("), std::string::npos) << log_;
  EXPECT_NE(log_.find("); trying OpenGL\n"), std::string::npos) << log_;
}

TEST_F(WindowRun, NoFallbackWhenTheRendererIsChosen) {
  ProgramRun run = start({{"EDITOR_RENDERER", "vulkan"}, {"VK_ICD_FILENAMES", "/nonexistent/icd.json"},
                   {"VK_DRIVER_FILES", "/nonexistent/icd.json"}, {"PATH", "/nonexistent"}},
                  home_);
  auto code = wait_exit(run.pid, std::chrono::seconds(30));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  const std::string log = read_text(run.log());
  EXPECT_EQ(log.find("trying OpenGL"), std::string::npos) << log;
  EXPECT_NE(log.find("] interface: couldn't start ("), std::string::npos) << log;
  const std::string err = read_text(run.home / "stderr.txt");
  EXPECT_NE(err.find("Kestrava couldn't open its window"), std::string::npos) << err;
  EXPECT_NE(err.find("\nError: GpuRenderer(\""), std::string::npos) << err;
}

// The title the application sets, read back from the window system, and sent again only when it changes.
TEST_F(WindowRun, TitleIsSetOnceAndKeptWhileFramesRun) {
  XConn x;
  ASSERT_NE(x.get(), nullptr);
  ProgramRun run;
  const Window w = start_and_wait(x, run, {{"EDITOR_RENDERER", "gl"}});
  ASSERT_NE(w, 0u) << read_text(run.home / "stderr.txt");
  EXPECT_EQ(x.title(w), "Kestrava");
  XSelectInput(x.get(), w, PropertyChangeMask);
  XSync(x.get(), False);
  // Pointer motion over the window makes the program draw frames.
  XWindowAttributes a;
  XGetWindowAttributes(x.get(), w, &a);
  for (int i = 0; i < 20; ++i) {
    x.move_pointer(a.x + 100 + i * 7, a.y + 200 + i * 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Atom net_name = XInternAtom(x.get(), "_NET_WM_NAME", False), name = XA_WM_NAME;
  int title_changes = 0;
  XEvent e;
  while (XCheckTypedWindowEvent(x.get(), w, PropertyNotify, &e))
    if (e.xproperty.atom == net_name || e.xproperty.atom == name) ++title_changes;
  EXPECT_EQ(title_changes, 0);
  x.request_close(w);
  auto code = wait_exit(run.pid, std::chrono::seconds(20));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
}

// Ctrl+Q goes from the window's key events through the shortcuts to Quit, which closes the window and cleans up.
TEST_F(WindowRun, ControlQQuitsThroughTheKeyEvents) {
  XConn x;
  ASSERT_NE(x.get(), nullptr);
  ProgramRun run;
  const Window w = start_and_wait(x, run, {{"EDITOR_RENDERER", "gl"}});
  ASSERT_NE(w, 0u) << read_text(run.home / "stderr.txt");
  // Q alone is no command: the window stays.
  x.press(w, XK_q, {});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int status = 0;
  ASSERT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the window closed on a plain key";
  x.press(w, XK_q, {XK_Control_L});
  auto code = wait_exit(run.pid, std::chrono::seconds(20));
  ASSERT_TRUE(code) << "Ctrl+Q did not close the window";
  EXPECT_EQ(*code, 0);
  const std::string log = read_text(run.log());
  EXPECT_NE(log.find("] quit\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(home_ / "roaming/Kestrava/Recovery"));
}

}  // namespace
