// A camera raw file named on the command line opens through the program's open job as a document of one raw
// layer, and the canvas shows its development: the synthetic scene's colours, not the empty canvas. The
// screenshot is kept beside the test binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

TEST(RawOpenWindow, ADngOpensDevelopedOnTheCanvas) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ProgramDisplay x;
  ASSERT_NE(x.get(), nullptr);
  const fs::path home = fs::path(KESTRAVA_ARTEFACT_DIR) / "raw-open-home";
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::create_directories(home);
  const fs::path dng = home / "photo.dng";
  const std::string cmd = "/usr/bin/python3 " + std::string(KESTRAVA_MAKE_DNG) + " 640 424 " + dng.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  pid_t pid = start_program(home, {{"EDITOR_RENDERER", "gl"}}, {dng.string()});
  ::Window w = 0;
  const std::string title = "photo.dng \xe2\x80\x94 Kestrava";
  auto opened = wait_for_window(x, pid, w, home, [&](const x11shot::Shot&) { return w && x.title(w) == title; },
                                std::chrono::seconds(90), 50);
  // Developed pixels across the canvas: the scene has a blue sky and red bricks, the empty canvas is one grey.
  auto developed = [](const x11shot::Shot& s) {
    bool blue = false, red = false;
    for (int y = s.height / 4; y < s.height * 7 / 8; y += 20)
      for (int x = s.width / 10; x < s.width * 7 / 10; x += 20) {
        const x11shot::Rgb c = s.color(x, y);
        blue = blue || c.b - c.r > 50;
        red = red || c.r - c.b > 50;
      }
    return blue && red;
  };
  std::optional<x11shot::Shot> shot;
  if (opened) shot = wait_for_window(x, pid, w, home, developed, std::chrono::seconds(30), 50);
  if (shot) x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / "raw-open-developed.png");
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(opened) << "the raw file did not open: " << read_text(home / "stderr.txt");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(developed(*shot)) << "the canvas shows no developed photo: " << read_text(home / "stderr.txt");
}

}  // namespace
