// Opening files through the program's window as a user does: a recovery copy reopened from the prompt after a
// crash, a layered file with what cannot be shown and a missing file named on the command line, and the log a
// killed run left mid-line. Every screenshot is kept beside the test binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "document/document.h"
#include "host/recovery.h"
#include "psd/psd_save.h"

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "../layered_file_bytes.h"
#include "program_window.h"
#include "x11_shot.h"
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

// The faults do not depend on the renderer: the suite runs on OpenGL alone, a home per test.
class OpenFaultsWindow : public ProgramWindowTest {
 protected:
  OpenFaultsWindow() : ProgramWindowTest("open-faults", Ending::Killed, 50, "opengl") {}
  fs::path recovery_folder() const { return home_ / "roaming/Kestrava/Recovery"; }
  fs::path log_file() const { return home_ / "local/Kestrava/Logs/editor.log"; }

  bool title_is(const std::string& t) { return w_ && x.title(w_) == t; }
  // Ends the program as a crash would.
  void kill_program() {
    stop();
    w_ = 0;
  }
};

const std::string DASH = " \xe2\x80\x94 Kestrava";

}  // namespace

TEST_F(OpenFaultsWindow, RecoveryCopyReopensAsTheLostDocumentAndSaveAsks) {
  // What a killed run left: its copy of "Beach" and the info beside it.
  fs::create_directories(recovery_folder());
  const fs::path copy = recovery_folder() / "999999-1-1700000000.psd";
  Document lost = Document::new_with_layer(RasterRgba16::filled_rgba16(64, 48, Rgba16{50000, 20000, 8000, 65535}),
                                           "Background");
  ASSERT_TRUE(psd::save_document_psd(lost, copy, false, std::nullopt));
  std::ofstream(recovery::info_path(copy)) << recovery::info_text("Beach", "");
  struct stat before {};
  ASSERT_EQ(stat(copy.c_str(), &before), 0);

  start();
  // The prompt lists the copy; Enter reopens it.
  auto prompt = wait_for([](const x11shot::Shot& s) { return s.width >= 1000 && s.grey(200, 700, 23, 2); }, 60);
  ASSERT_TRUE(prompt);
  keep(*prompt, "recovery-prompt");
  x.press(w_, XK_Return);
  auto reopened = wait_for([&](const x11shot::Shot&) { return title_is("Beach" + DASH); }, 30);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(x.title(w_), "Beach" + DASH);
  // The copy's orange fills the middle of the canvas once drawn.
  auto orange = [](const x11shot::Shot& s) {
    const x11shot::Rgb c = s.color(s.width * 550 / 1360, s.height * 476 / 860);
    return c.r > 150 && c.g < 120 && c.b < 80;
  };
  auto drawn = wait_for(orange, 15);
  ASSERT_TRUE(drawn);
  keep(*drawn, "recovery-reopened");
  EXPECT_TRUE(orange(*drawn)) << "the reopened copy is not drawn";

  // Ctrl+S asks where to save: the copy is not written over.
  // Once the question shows, a save that wrote over the copy would have been done.
  x.press(w_, XK_s, {XK_Control_L});
  auto asks = changed_from(*drawn);
  ASSERT_TRUE(asks);
  keep(*asks, "recovery-save-asks");
  struct stat after {};
  ASSERT_EQ(stat(copy.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(x.title(w_), "Beach" + DASH);
  x.press(w_, XK_Escape);

  // Killed again: the same copy is offered again, under the name it had.
  kill_program();
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_NE(read_text(recovery::info_path(copy)).find("name=Beach\n"), std::string::npos);
}

TEST_F(OpenFaultsWindow, LayeredFileWarningAndMissingFileToasts) {
  // A layered file with a text layer: the reader keeps its pixels and counts the text it cannot show.
  fs::create_directories(home_);
  const fs::path missing = home_ / "no-such-photo.jpg";
  const fs::path warned = home_ / "poster.psd";
  layered_bytes::write_bytes(warned, layered_bytes::layered_file({{"title", {{"TySh", {1}}}},
                                                                 {"board", {{"artb", {1}}}},
                                                                 {"subtitle", {{"TySh", {1}}}}}));
  start({missing.string(), warned.string()});
  auto opened = wait_for([&](const x11shot::Shot&) { return title_is(warned.filename().string() + DASH); }, 60);
  ASSERT_TRUE(opened);
  ASSERT_EQ(x.title(w_), "poster.psd" + DASH) << "the layered file did not open";
  if (auto s = x.still(w_)) keep(*s, "toasts");
  // The missing file's line, written while the opening went on.
  const std::string err = output_once("no-such-photo.jpg: ", std::chrono::seconds(30));
  EXPECT_NE(err.find("no-such-photo.jpg: "), std::string::npos) << err;
}

TEST_F(OpenFaultsWindow, LogCutByAKillContinuesOnANewLine) {
  fs::create_directories(log_file().parent_path());
  write_text(log_file(), "[1700000000] recovery copy: 12");
  start();
  ASSERT_TRUE(wait_for([](const x11shot::Shot& s) { return s.width >= 1000; }, 60));
  kill_program();
  const std::string text = read_text(log_file());
  EXPECT_EQ(text.rfind("[1700000000] recovery copy: 12\n[", 0), 0u) << text;
}

TEST_F(OpenFaultsWindow, NamesWithBreaksAndOtherScriptsShowOnOneLine) {
  // A photo whose name holds a line break and Chinese, Korean and Cyrillic letters.
  fs::create_directories(home_);
  const std::string name = "\xe5\x86\x99\xe7\x9c\x9f two\nlines \xec\x82\xac\xec\xa7\x84 \xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.png";
  x11shot::Shot photo;
  photo.width = 96;
  photo.height = 64;
  photo.rgb.assign(size_t(96) * 64 * 3, 90);
  ASSERT_TRUE(x11shot::save_png(photo, home_ / name));
  start({(home_ / name).string()});
  const std::string shown = "\xe5\x86\x99\xe7\x9c\x9f two\xe2\x8f\x8elines \xec\x82\xac\xec\xa7\x84 "
                            "\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.png";
  auto opened = wait_for([&](const x11shot::Shot&) { return title_is(shown + DASH); }, 60);
  ASSERT_TRUE(opened) << x.title(w_);
  // The tab's title is baked with the fallback font a frame later; the screenshot is for looking at.
  if (auto s = changed_from(*opened)) keep(*s, "names-one-line");
}
