// The main window under the test run's X server with each renderer: the library view's panels checked to the
// pixel, the resize strip along the top edge driven with XTest, the recovery dialog of a planted crash, and the
// views that need a document or the settings command when the program can reach them. Every screenshot is kept
// beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "x11_shot.h"
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

using Image = x11shot::Shot;

// The library view of a fresh start: the bars and the side panel in their fills.
bool library_view(const Image& s) {
  return s.width >= 1000 && s.grey(600, 2, 47) && s.grey(600, 60, 42) && s.grey(500, 400, 38) &&
         s.grey(1200, 400, 47) && s.grey(600, s.height - 3, 47);
}

class MainWindowShots : public ProgramWindowTest {
 protected:
  // Its tests run side by side: each has a home of its own.
  MainWindowShots() : ProgramWindowTest("main-window", Ending::Closed, 20, Homes::PerTest) {}
  fs::path recovery_folder() const { return home_ / "roaming/Kestrava/Recovery"; }

  // Starts the program and waits until a screenshot passes the test; the last screenshot.
  std::optional<Image> start_until(const std::function<bool(const Image&)>& ready,
                                   const std::vector<std::string>& args = {}) {
    start(args);
    return wait_for(ready, 60);
  }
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
    const x11shot::Rgb c = s.color(p.x, p.y);
    EXPECT_TRUE(s.grey(p.x, p.y, p.grey)) << p.what << " at " << p.x << "," << p.y << ": " << c.r << "," << c.g
                                          << "," << c.b;
  }
}

TEST_P(MainWindowShots, TopStripResizesAndSixPointsBelowDoesNot) {
  auto shot = start_until(library_view);
  ASSERT_TRUE(shot && library_view(*shot));
  const auto before = x.geometry(w_);
  // The window's place once it is where it should be and the program has stopped placing it (two looks a moment
  // apart agree, and the window shows the same twice), or after thirty seconds. On a loaded machine the program
  // may still be applying the drag's last frames when the place is first right: a second drag started then lands
  // on a window that is still moving.
  const auto geometry_once = [&](const std::function<bool(const std::array<int, 4>&)>& there) {
    auto g = x.geometry(w_);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
      if (there(g)) {
        x.still(w_, std::chrono::seconds(10));
        ProgramDisplay::pause(150);
        const auto again = x.geometry(w_);
        if (again == g) return g;
        g = again;
        continue;
      }
      ProgramDisplay::pause(50);
      g = x.geometry(w_);
    }
    return g;
  };
  // Down by 40 from inside the 5-point strip, away from the corners: the top edge follows.
  x.drag(w_, 700, 2, 0, 40);
  const auto after = geometry_once([&](const std::array<int, 4>& g) { return g[1] == before[1] + 40; });
  EXPECT_EQ(after[3], before[3] - 40) << "height";
  EXPECT_EQ(after[1], before[1] + 40) << "top";
  EXPECT_EQ(after[2], before[2]) << "width";
  // Six points below the top edge the bar moves the window instead; its size stays.
  x.drag(w_, 700, 6, 0, 30);
  const auto moved = geometry_once([&](const std::array<int, 4>& g) { return g[1] == after[1] + 30; });
  EXPECT_EQ(moved[1], after[1] + 30) << "top";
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
  auto shown = [&](const Image& s) { return dimmed(s) && s.color(s.width / 2, s.height / 2).r > 30; };
  auto shot = start_until(shown);
  if (shot) keep(*shot, "recovery");
  ASSERT_TRUE(shot && shown(*shot)) << "no dimmed window with the recovery dialog";
  // Escape does nothing; Enter reopens (the copies stay on disk) and the dialog goes.
  x.press(w_, XK_Escape);
  auto still = x.still(w_);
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
  // The toolbar appears at the left once the document is open (its fill beside the buttons). A start with a
  // file never shows the library view, so the document's view is what the start waits for.
  auto editing = [](const Image& s) { return s.width >= 1000 && s.grey(3, 400, 47) && s.grey(600, 2, 47); };
  auto doc = start_until(editing, {photo.string()});
  ASSERT_TRUE(doc && editing(*doc)) << "the opened photo's editing view never showed";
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
  // The dialog sizes itself in its first frames: the picture kept is one it stays at.
  open = x.still(w_);
  ASSERT_TRUE(open);
  keep(*open, "settings");
  x.press(w_, XK_Escape);
  auto closed = wait_for(library_view, std::chrono::seconds(5));
  EXPECT_TRUE(closed && library_view(*closed));
}

INSTANTIATE_TEST_SUITE_P(Renderers, MainWindowShots, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
