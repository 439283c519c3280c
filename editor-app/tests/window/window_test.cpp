// Starts the program under the test run's X server, waits until its window shows the theme's bars, keeps a
// screenshot, closes the window as a window manager would and checks the log of the run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "shell/storage.h"
#include "program_window.h"
#include "x11_shot.h"
#include <X11/keysym.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using x11shot::Rgb;
using x11shot::Shot;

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
      Rgb c = s.color(x, y);
      if (near(c, 47, 47, 47)) ++bar;
      if (c.r > 120 && c.g > 120 && c.b > 120) ++text;
    }
  // The middle is the central area of the library view, filled in grey 38.
  const bool middle = near(s.color(s.width / 2, s.height / 2), 38, 38, 38) && near(s.color(s.width / 4, s.height / 3), 38, 38, 38);
  const bool bottom = near(s.color(s.width / 2, s.height - 6), 47, 47, 47);
  if (why) {
    Rgb m = s.color(s.width / 2, s.height / 2);
    *why = "bar px " + std::to_string(bar) + ", text px " + std::to_string(text) + ", middle (" + std::to_string(m.r) +
           "," + std::to_string(m.g) + "," + std::to_string(m.b) + "), bottom " + (bottom ? "ok" : "no");
  }
  return bar > 300 * 32 / 2 && text > 20 && middle && bottom;
}

// The program on its default renderer, each test with a home of its own ("window-home/<test>"); a test that
// wants the other renderer, or none, says so in the environment it starts the program with.
class WindowRun : public ProgramWindowTest {
 protected:
  WindowRun() : ProgramWindowTest("window", Ending::Killed, 10, "vulkan") {}

  fs::path log_file() const { return home_ / "local/Kestrava/Logs/editor.log"; }
  fs::path settings_file() const { return home_ / "roaming/Kestrava/settings.ron"; }

  // Starts the program and waits until its window shows the bars; whether it did.
  bool start_and_wait(const std::map<std::string, std::optional<std::string>>& env) {
    start({}, env);
    const std::optional<Shot> shot = wait_for([](const Shot& s) { return shows_the_bars(s); }, 60);
    return shot && shows_the_bars(*shot);
  }

  // Starts the program, waits for its first drawn frame, keeps the screenshot ("window-<what>.png") and closes the
  // window.
  void open_draw_close(const std::map<std::string, std::optional<std::string>>& env, const std::string& what) {
    const auto t0 = Clock::now();
    start({}, env);
    ASSERT_GT(pid_, 0);
    std::string why;
    const std::optional<Shot> shot = wait_for([&](const Shot& s) { return shows_the_bars(s, &why); }, 60);
    const double first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (shot) keep(*shot, what);
    ASSERT_NE(w_, 0u) << "no window appeared";
    ASSERT_TRUE(shot && shows_the_bars(*shot)) << "the window never showed the bars: " << why;
    std::printf("window-%s: first drawn frame after %.0f ms (from process start, polled every 10 ms)\n", what.c_str(),
                first_frame_ms);
    RecordProperty("first_frame_ms", static_cast<int>(first_frame_ms));

    x.request_close(w_);
    auto code = exit_code(std::chrono::seconds(20));
    ASSERT_TRUE(code) << "the window did not close";
    EXPECT_EQ(*code, 0) << read_text(home_ / "stderr.txt");
    log_ = read_text(log_file());
    EXPECT_EQ(log_.rfind("[", 0), 0u);
    EXPECT_NE(log_.find("] start 1.2.2 (x86_64)\n"), std::string::npos) << log_;
    EXPECT_EQ(log_.find('\n'), log_.find("] start 1.2.2 (x86_64)\n") + 22) << "the start line comes first";
    EXPECT_NE(log_.find("] quit\n"), std::string::npos) << log_;
    // The window's storage was written at exit, and the running marker removed.
    EXPECT_NE(read_text(settings_file()).find("\"imgui\""), std::string::npos);
    EXPECT_TRUE(fs::is_empty(home_ / "roaming/Kestrava/Recovery"));
  }

  std::string log_;
};

TEST_F(WindowRun, VulkanDrawsTheWindow) {
  open_draw_close({}, "vulkan");
  EXPECT_EQ(log_.find("trying OpenGL"), std::string::npos) << log_;
}

TEST_F(WindowRun, OpenGlDrawsTheWindow) { open_draw_close({{"EDITOR_RENDERER", "gl"}}, "opengl"); }

// Interface memory the library would read as tables with a negative column count (after a '\r', with a NUL in
// the type, under a type name of the same hash): the program starts, draws and quits normally.
TEST_F(WindowRun, StartsWithDamagedInterfaceMemory) {
  using namespace std::string_literals;
  const std::string ini = "[Window][A]\r[Table][0x1,-3]\nColumn 0 Width=1\n"
                          "[Table\0x][0x2,-3]\nColumn 0 Width=1\n"s
                          "[Tab6Cb'o][0x3,-3]\nColumn 0 Width=1\n";
  fs::create_directories(home_ / "roaming/Kestrava");
  write_text(home_ / "roaming/Kestrava/settings.ron", Storage::encode({{"imgui", ini}}));
  open_draw_close({}, "damaged-interface-memory");
}

TEST_F(WindowRun, VulkanFailureFallsBackToOpenGl) {
  open_draw_close({{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}, {"VK_DRIVER_FILES", "/nonexistent/icd.json"}},
                  "fallback");
  EXPECT_NE(log_.find("] interface: couldn't start on Vulkan ("), std::string::npos) << log_;
  EXPECT_NE(log_.find("); trying OpenGL\n"), std::string::npos) << log_;
}

TEST_F(WindowRun, NoFallbackWhenTheRendererIsChosen) {
  start({}, {{"EDITOR_RENDERER", "vulkan"}, {"VK_ICD_FILENAMES", "/nonexistent/icd.json"},
             {"VK_DRIVER_FILES", "/nonexistent/icd.json"}, {"PATH", "/nonexistent"}});
  auto code = exit_code(std::chrono::seconds(30));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  const std::string log = read_text(log_file());
  EXPECT_EQ(log.find("trying OpenGL"), std::string::npos) << log;
  EXPECT_NE(log.find("] interface: couldn't start ("), std::string::npos) << log;
  const std::string err = read_text(home_ / "stderr.txt");
  EXPECT_NE(err.find("Kestrava couldn't open its window"), std::string::npos) << err;
  EXPECT_NE(err.find("\nError: GpuRenderer(\""), std::string::npos) << err;
}

// The title the application sets, read back from the window system, and sent again only when it changes.
TEST_F(WindowRun, TitleIsSetOnceAndKeptWhileFramesRun) {
  ASSERT_TRUE(start_and_wait({{"EDITOR_RENDERER", "gl"}})) << read_text(home_ / "stderr.txt");
  const Window w = w_;
  EXPECT_EQ(x.title(w), "Kestrava");
  XSelectInput(x.get(), w, PropertyChangeMask);
  XSync(x.get(), False);
  // Pointer motion over the window makes the program draw frames.
  XWindowAttributes a;
  XGetWindowAttributes(x.get(), w, &a);
  // Spaced as a hand moves: motions that come within one frame merge into one.
  for (int i = 0; i < 20; ++i) {
    x.move_pointer(a.x + 100 + i * 7, a.y + 200 + i * 3);
    ProgramDisplay::pause(30);
  }
  // The frames drawn: the window as it stays.
  ASSERT_TRUE(x.still(w));
  const Atom net_name = XInternAtom(x.get(), "_NET_WM_NAME", False), name = XA_WM_NAME;
  int title_changes = 0;
  XEvent e;
  while (XCheckTypedWindowEvent(x.get(), w, PropertyNotify, &e))
    if (e.xproperty.atom == net_name || e.xproperty.atom == name) ++title_changes;
  EXPECT_EQ(title_changes, 0);
  x.request_close(w);
  auto code = exit_code(std::chrono::seconds(20));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
}

// Ctrl+Q goes from the window's key events through the shortcuts to Quit, which closes the window and cleans up.
TEST_F(WindowRun, ControlQQuitsThroughTheKeyEvents) {
  ASSERT_TRUE(start_and_wait({{"EDITOR_RENDERER", "gl"}})) << read_text(home_ / "stderr.txt");
  const Window w = w_;
  // Q alone is no command: the window stays.
  x.press(w, XK_q, {});
  // The key taken: the window as it stays after it.
  x.still(w);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "the window closed on a plain key";
  x.press(w, XK_q, {XK_Control_L});
  auto code = exit_code(std::chrono::seconds(20));
  ASSERT_TRUE(code) << "Ctrl+Q did not close the window";
  EXPECT_EQ(*code, 0);
  const std::string log = read_text(log_file());
  EXPECT_NE(log.find("] quit\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(home_ / "roaming/Kestrava/Recovery"));
}

}  // namespace
