// A camera raw file named on the command line opens through the program's open job as a document of one raw
// layer, and the canvas shows its development: the synthetic scene's colours, not the empty canvas. A photo
// longer than the reduced copy opens reduced first and its whole decode follows; a pipe named like a photo is
// refused without holding the program. The screenshots are kept beside the test binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

TEST(RawOpenWindow, ADngOpensDevelopedOnTheCanvas) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ProgramDisplay x;
  ASSERT_NE(x.get(), nullptr);
  fs::path home;
  const fs::path dng = raw_home_with_dng("raw-open-home", "photo.dng", 640, 424, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";

  pid_t pid = start_program(home, {{"EDITOR_RENDERER", "gl"}}, {dng.string()});
  ::Window w = 0;
  const std::string title = "photo.dng \xe2\x80\x94 Kestrava";
  auto opened = wait_for_window(x, pid, w, home, [&](const x11shot::Shot&) { return w && x.title(w) == title; },
                                std::chrono::seconds(90), 50);
  std::optional<x11shot::Shot> shot;
  if (opened) shot = wait_for_window(x, pid, w, home, shows_developed_scene, std::chrono::seconds(30), 50);
  if (shot) x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / "raw-open-developed.png");
  stop_program(pid);
  ASSERT_TRUE(opened) << "the raw file did not open: " << read_text(home / "stderr.txt");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shows_developed_scene(*shot)) << "the canvas shows no developed photo: " << read_text(home / "stderr.txt");
}

TEST(RawOpenWindow, ALargeDngOpensReducedAndItsWholeDecodeFollows) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ProgramDisplay x;
  ASSERT_NE(x.get(), nullptr);
  // Longer than any reduced copy (at most 4096 pixels): the open develops the reduced copy from a half-size decode.
  fs::path home;
  const fs::path dng = raw_home_with_dng("raw-open-large-home", "large.dng", 4400, 2900, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";

  pid_t pid = start_program(home, {}, {dng.string()});
  ::Window w = 0;
  const std::string title = "large.dng \xe2\x80\x94 Kestrava";
  auto shot = wait_for_window(x, pid, w, home, [&](const x11shot::Shot& s) { return w && x.title(w) == title && shows_developed_scene(s); },
                              std::chrono::seconds(120), 50);
  if (shot) x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / "raw-open-large.png");
  // The whole decode arrives on its own thread and says so in the log.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string log;
  while (std::chrono::steady_clock::now() < end) {
    log = read_text(home / "stderr.txt");
    if (log.find("RAW whole light made in") != std::string::npos) break;
    ProgramDisplay::pause(200);
  }
  stop_program(pid);
  ASSERT_TRUE(shot && shows_developed_scene(*shot)) << "the reduced photo is not on the canvas: " << log;
  EXPECT_NE(log.find("RAW whole light made in"), std::string::npos) << log;
  EXPECT_EQ(log.find("after the preview's (failed)"), std::string::npos) << log;
  EXPECT_EQ(log.find("isn't the one read at half the size"), std::string::npos) << log;
}

TEST(RawOpenWindow, APipeNamedLikeAPhotoIsRefusedAndTheProgramGoesOn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  ProgramDisplay x;
  ASSERT_NE(x.get(), nullptr);
  const fs::path home = fs::path(KESTRAVA_ARTEFACT_DIR) / "raw-open-pipe-home";
  std::error_code ec;
  fs::remove_all(home, ec);
  fs::create_directories(home);
  const fs::path pipe = home / "pipe.dng";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  pid_t pid = start_program(home, {{"EDITOR_RENDERER", "gl"}}, {pipe.string()});
  ::Window w = 0;
  std::string log;
  auto shot = wait_for_window(x, pid, w, home, [&](const x11shot::Shot&) {
    log = read_text(home / "stderr.txt");
    return w && log.find("not a regular file") != std::string::npos;
  }, std::chrono::seconds(60), 100);
  // The error toast is up on the next frames; the window still answers.
  if (w && pid > 0) shot = x.still(w);
  if (shot) x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / "raw-open-pipe.png");
  const bool alive = pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
  stop_program(pid);
  EXPECT_TRUE(alive);
  EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;
}

}  // namespace
