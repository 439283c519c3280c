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
#include <utility>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

// The program on its default renderer (Vulkan) unless a test asks for OpenGL; a home of each test's own.
class RawOpenWindow : public ProgramWindowTest {
 protected:
  RawOpenWindow() : ProgramWindowTest("raw-open", Ending::Killed, 50, "vulkan") {}
  static constexpr const char* GL = "gl";
};

TEST_F(RawOpenWindow, ADngOpensDevelopedOnTheCanvas) {
  const fs::path& home = home_;
  ::Window& w = w_;
  const fs::path dng = home / "photo.dng";
  ASSERT_EQ(synthetic_dng::write("640 424", dng), 0) << "the DNG tool failed";

  start({dng.string()}, {{"EDITOR_RENDERER", GL}});
  const std::string title = "photo.dng \xe2\x80\x94 Kestrava";
  auto opened = wait_for([&](const x11shot::Shot&) { return w && x.title(w) == title; }, 90);
  std::optional<x11shot::Shot> shot;
  if (opened) shot = wait_for(shows_developed_scene, 30);
  if (shot) keep(*shot, "developed");
  stop();
  ASSERT_TRUE(opened) << "the raw file did not open: " << read_text(home / "stderr.txt");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(shows_developed_scene(*shot)) << "the canvas shows no developed photo: " << read_text(home / "stderr.txt");
}

TEST_F(RawOpenWindow, ALargeDngOpensReducedAndItsWholeDecodeFollows) {
  const fs::path& home = home_;
  ::Window& w = w_;
  // Longer than any reduced copy (at most 4096 pixels): the open develops the reduced copy from a half-size decode.
  const fs::path dng = home / "large.dng";
  ASSERT_EQ(synthetic_dng::write("4400 2900", dng), 0) << "the DNG tool failed";

  start({dng.string()});
  const std::string title = "large.dng \xe2\x80\x94 Kestrava";
  auto shot = wait_for([&](const x11shot::Shot& s) { return w && x.title(w) == title && shows_developed_scene(s); },
                       120);
  if (shot) keep(*shot, "large");
  // The whole decode arrives on its own thread and says so in the log.
  const std::string log = output_once("RAW whole light made in", std::chrono::seconds(120));
  stop();
  ASSERT_TRUE(shot && shows_developed_scene(*shot)) << "the reduced photo is not on the canvas: " << log;
  EXPECT_NE(log.find("RAW whole light made in"), std::string::npos) << log;
  EXPECT_EQ(log.find("after the preview's (failed)"), std::string::npos) << log;
  EXPECT_EQ(log.find("isn't the one read at half the size"), std::string::npos) << log;
}

TEST_F(RawOpenWindow, APipeNamedLikeAPhotoIsRefusedAndTheProgramGoesOn) {
  const fs::path& home = home_;
  ::Window& w = w_;
  const fs::path pipe = home / "pipe.dng";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  start({pipe.string()}, {{"EDITOR_RENDERER", GL}});
  std::string log;
  auto shot = wait_for([&](const x11shot::Shot&) {
    log = read_text(home / "stderr.txt");
    return w && log.find("not a regular file") != std::string::npos;
  }, 60);
  // The error toast is up on the next frames; the window still answers.
  if (w && pid_ > 0) shot = x.still(w);
  if (shot) keep(*shot, "pipe");
  const bool alive = running();
  stop();
  EXPECT_TRUE(alive);
  EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;
}

}  // namespace
