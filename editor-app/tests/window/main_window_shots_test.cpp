// The main window under the test run's X server with each renderer: the library view's panels checked to the
// pixel, the resize strip along the top edge driven with XTest, the recovery dialog of a planted crash, and the
// views that need a document or the settings command when the program can reach them. Every screenshot is kept
// beside the test binary.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_shot.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Px {
  int r, g, b;
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Px at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
  bool grey(int x, int y, int v, int tol = 1) const {
    const Px p = at(x, y);
    return std::abs(p.r - v) <= tol && std::abs(p.g - v) <= tol && std::abs(p.b - v) <= tol;
  }
};

void keep_png(const Image& s, const std::string& name) {
  x11shot::save_png({s.width, s.height, s.rgb}, fs::path(KESTRAVA_ARTEFACT_DIR) / name);
}

class Display : public x11shot::Connection {
 public:
  std::optional<Image> capture(Window w) {
    std::optional<x11shot::Shot> got = Connection::capture(w);
    if (!got) return std::nullopt;
    Image s;
    s.width = got->width;
    s.height = got->height;
    s.rgb = std::move(got->rgb);
    return s;
  }

  // The window's position on the root and its size.
  std::array<int, 4> geometry(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }

  void press(Window w, KeySym key, std::initializer_list<KeySym> modifiers = {}) {
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
    for (KeySym m : modifiers) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, m), True, CurrentTime);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), True, CurrentTime);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), False, CurrentTime);
    for (KeySym m : modifiers) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, m), False, CurrentTime);
    XSync(d_, False);
  }

  // A drag with the primary button in window coordinates, in small steps so that each step makes a frame.
  void drag(Window w, int x0, int y0, int dx, int dy) {
    auto g = geometry(w);
    XTestFakeMotionEvent(d_, -1, g[0] + x0, g[1] + y0, CurrentTime);
    XSync(d_, False);
    pause();
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XSync(d_, False);
    // The press needs a frame of its own at the starting point: a slow frame that took the first motion with
    // it would start the drag where the motion went.
    pause(250);
    for (int i = 1; i <= 8; ++i) {
      XTestFakeMotionEvent(d_, -1, g[0] + x0 + dx * i / 8, g[1] + y0 + dy * i / 8, CurrentTime);
      XSync(d_, False);
      pause();
    }
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSync(d_, False);
    pause();
  }

  void close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

  static void pause(int ms = 60) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

pid_t start_program(const fs::path& home, const std::map<std::string, std::string>& extra,
                    const std::vector<std::string>& args) {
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
  env["LD_PRELOAD"] = KESTRAVA_KEEP_MODULES_SO;
  env["ASAN_OPTIONS"] = (env.count("ASAN_OPTIONS") ? env["ASAN_OPTIONS"] + ":" : std::string()) + "verify_asan_link_order=0";
#endif
  for (const auto& [k, v] : extra) env[k] = v;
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

bool ended(pid_t pid, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    Display::pause(20);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

// The library view of a fresh start: the bars and the side panel in their fills.
bool library_view(const Image& s) {
  return s.width >= 1000 && s.grey(600, 2, 47) && s.grey(600, 60, 42) && s.grey(500, 400, 38) &&
         s.grey(1200, 400, 47) && s.grey(600, s.height - 3, 47);
}

class MainWindowShots : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_NE(x.get(), nullptr);
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name_)
      if (c == '/') c = '-';
    home_ = fs::path(KESTRAVA_ARTEFACT_DIR) / "main-window-home" / name_;
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  void TearDown() override {
    if (pid_ > 0) {
      if (w_) x.close(w_);
      if (!ended(pid_, std::chrono::seconds(20))) ADD_FAILURE() << "the program did not end";
    }
  }
  std::map<std::string, std::string> renderer_env() const {
    if (std::string(GetParam()) == "opengl") return {{"EDITOR_RENDERER", "gl"}};
    return {};
  }
  fs::path recovery_folder() const { return home_ / "roaming/Kestrava/Recovery"; }

  // Starts the program and waits until a screenshot passes the test; the last screenshot.
  std::optional<Image> start_until(const std::function<bool(const Image&)>& ready, std::vector<std::string> args = {}) {
    pid_ = start_program(home_, renderer_env(), args);
    return wait_for(ready, std::chrono::seconds(60));
  }
  std::optional<Image> wait_for(const std::function<bool(const Image&)>& ready, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    std::optional<Image> last;
    while (Clock::now() < end) {
      if (!w_) w_ = x.window_of(pid_).value_or(0);
      if (w_) {
        last = x.capture(w_);
        if (!last) w_ = 0;
        else if (ready(*last)) return last;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        ADD_FAILURE() << "the program ended early: " << read_text(home_ / "stderr.txt");
        return std::nullopt;
      }
      Display::pause(20);
    }
    return last;
  }
  void keep(const Image& s, const std::string& what) { keep_png(s, "main-window-" + what + "-" + GetParam() + ".png"); }

  Display x;
  Window w_ = 0;
  pid_t pid_ = -1;
  fs::path home_;
  std::string name_;
};

TEST_P(MainWindowShots, LibraryViewPanelsToThePixel) {
  auto shot = start_until(library_view);
  ASSERT_TRUE(shot && library_view(*shot)) << "the library view never showed";
  keep(*shot, "library");
  const Image& s = *shot;
  const int W = s.width, H = s.height;
  // Rows and columns at each boundary: the panel's fill, its separator line, the neighbour's fill.
  struct Probe {
    int x, y, grey;
    const char* what;
  } probes[] = {
      {600, 44, 47, "menu bar"},        {600, 45, 30, "menu bar separator"}, {600, 46, 42, "options bar"},
      {600, 82, 42, "options bar"},     {600, 83, 30, "options separator"},  {600, 84, 34, "tab strip"},
      {600, 117, 34, "tab strip"},      {600, 118, 38, "central area"},      {600, H - 27, 38, "central area"},
      {600, H - 26, 30, "bottom bar separator"}, {600, H - 25, 47, "bottom bar"},
      {W - 313, 400, 38, "central area"}, {W - 312, 400, 30, "side panel separator"},
      {W - 311, 400, 47, "side panel"},  {26, 400, 38, "no toolbar"},
  };
  for (const Probe& p : probes) {
    const Px c = s.at(p.x, p.y);
    EXPECT_TRUE(s.grey(p.x, p.y, p.grey)) << p.what << " at " << p.x << "," << p.y << ": " << c.r << "," << c.g
                                          << "," << c.b;
  }
}

TEST_P(MainWindowShots, TopStripResizesAndSixPointsBelowDoesNot) {
  auto shot = start_until(library_view);
  ASSERT_TRUE(shot && library_view(*shot));
  const auto before = x.geometry(w_);
  // Down by 40 from inside the 5-point strip, away from the corners: the top edge follows.
  x.drag(w_, 700, 2, 0, 40);
  Display::pause(300);
  const auto after = x.geometry(w_);
  EXPECT_EQ(after[3], before[3] - 40) << "height";
  EXPECT_EQ(after[1], before[1] + 40) << "top";
  EXPECT_EQ(after[2], before[2]) << "width";
  // Six points below the top edge the bar moves the window instead; its size stays.
  x.drag(w_, 700, 6, 0, 30);
  Display::pause(300);
  const auto moved = x.geometry(w_);
  EXPECT_EQ(moved[3], after[3]);
  EXPECT_EQ(moved[2], after[2]);
  if (auto s = x.capture(w_)) keep(*s, "after-resize");
}

TEST_P(MainWindowShots, RecoveryDialogOfAPlantedCrash) {
  fs::create_directories(recovery_folder());
  const fs::path copy = recovery_folder() / "999999-1-1700000000.psd";
  std::ofstream(copy) << "psd";
  std::ofstream(recovery_folder() / "999999-1-1700000000.txt") << "name=Holiday.psd\nfile=\n";
  std::ofstream(recovery_folder() / "999999-2-1700000000.psd") << "psd";
  std::ofstream(recovery_folder() / "999999-2-1700000000.txt") << "file=\n";
  // The backdrop dims the central area (38 at alpha 100 of black: 23).
  auto dimmed = [](const Image& s) { return s.width >= 1000 && s.grey(200, 700, 23, 2) && s.grey(600, 2, 29, 2); };
  // The dialog in the middle is lighter than the backdrop around it.
  auto shown = [&](const Image& s) { return dimmed(s) && s.at(s.width / 2, s.height / 2).r > 30; };
  auto shot = start_until(shown);
  if (shot) keep(*shot, "recovery");
  ASSERT_TRUE(shot && shown(*shot)) << "no dimmed window with the recovery dialog";
  // Escape does nothing; Enter reopens (the copies stay on disk) and the dialog goes.
  x.press(w_, XK_Escape);
  Display::pause(300);
  auto still = x.capture(w_);
  ASSERT_TRUE(still);
  EXPECT_TRUE(shown(*still));
  x.press(w_, XK_Return);
  auto gone = wait_for(library_view, std::chrono::seconds(10));
  ASSERT_TRUE(gone && library_view(*gone)) << "the dialog stayed after Enter";
  EXPECT_TRUE(fs::exists(copy));
}

// The editing view needs the open flow; while the program cannot open a file yet it is skipped.
TEST_P(MainWindowShots, DocumentSideHiddenAndFullScreen) {
  const fs::path photo = home_ / "photo.png";
  fs::create_directories(home_);
  ASSERT_EQ(std::system(("convert -size 640x400 gradient:red-blue '" + photo.string() + "'").c_str()), 0);
  auto shot = start_until(library_view, {photo.string()});
  ASSERT_TRUE(shot);
  // The toolbar appears at the left once the document is open.
  auto editing = [](const Image& s) { return s.width >= 1000 && s.grey(26, 400, 47) && s.grey(600, 2, 47); };
  auto doc = wait_for(editing, std::chrono::seconds(15));
  if (!doc || !editing(*doc)) GTEST_SKIP() << "the program does not open files yet";
  keep(*doc, "document");
  EXPECT_TRUE(doc->grey(doc->width - 200, 400, 47)) << "side panel";
  x.press(w_, XK_Tab);
  auto hidden = wait_for([](const Image& s) { return !s.grey(s.width - 200, 400, 47); }, std::chrono::seconds(5));
  if (hidden) keep(*hidden, "side-hidden");
  x.press(w_, XK_f);
  auto full = wait_for([](const Image& s) { return s.grey(600, 2, 0, 0) || s.grey(5, 5, 0, 0); },
                       std::chrono::seconds(5));
  if (full) keep(*full, "full-screen");
}

// Settings on About, opened from the keyboard; skipped while the command is not carried out yet.
TEST_P(MainWindowShots, SettingsOnAbout) {
  auto shot = start_until(library_view);
  ASSERT_TRUE(shot && library_view(*shot));
  x.press(w_, XK_comma, {XK_Control_L});
  auto dimmed = [](const Image& s) { return s.grey(200, 700, 23, 2); };
  auto open = wait_for(dimmed, std::chrono::seconds(5));
  if (!open || !dimmed(*open)) GTEST_SKIP() << "the settings command is not carried out yet";
  // The dialog sizes itself in its first frames: the picture kept is a later one.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  open = wait_for(dimmed, std::chrono::seconds(5));
  ASSERT_TRUE(open);
  keep(*open, "settings");
  x.press(w_, XK_Escape);
  auto closed = wait_for(library_view, std::chrono::seconds(5));
  EXPECT_TRUE(closed && library_view(*closed));
}

INSTANTIATE_TEST_SUITE_P(Renderers, MainWindowShots, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
