// The program's file browser over a real App in a window of the test run's X server, driven with the pointer and
// keys as a user would, with each renderer: a double click on a photo opens it; a path typed into the path bar
// and confirmed with Enter goes there (a folder is shown, a photo opened); Enter in Save As's path bar goes to
// the folder without saving, and the name typed next goes into the name field, not to the window's shortcuts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/app_pickers.h"
#include "kit/file_browser.h"
#include "services/clipboard_image.h"
#include "host/tool_id.h"
#include "host/services/commands/commands_service.h"
#include "../app_test_support.h"

#include "app_window.h"
#include "program_window.h"

namespace fs = std::filesystem;

namespace {

class FileBrowserWindow : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    home = fs::canonical(dir.path());
    env.set("HOME", home.string());
    fs::create_directories(home / "sub");
    photo = home / "shot.png";
    other = home / "other.png";
    const std::vector<uint8_t> rgba(8 * 8 * 4, 180);
    auto png = clip_image::encode_png(8, 8, rgba);
    ASSERT_TRUE(png);
    for (const fs::path& p : {photo, other})
      std::ofstream(p, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  FileBrowser* browser(App& app) { return app.files.pending_picker ? &app.files.pending_picker->browser : nullptr; }
  // The path bar: where the folder shown is drawn as text.
  std::optional<ImVec2> path_bar(AppWindow& h, App& app) {
    FileBrowser* b = browser(app);
    return b ? h.text_at(b->folder().string(), true) : std::nullopt;
  }
  void type(AppWindow& h, const std::string& text) {
    for (char c : text) {
      if (c == '/') h.key(XK_slash);
      else if (c == '.') h.key(XK_period);
      else h.key(static_cast<KeySym>(c));
    }
  }
  bool opened(AppWindow& h, App& app, const fs::path& file) {
    return h.frames_until(
        [&] { return app.documents.active_tab && app.documents.active_tab->session.source_path == file; },
        std::chrono::seconds(30));
  }

  TempDir dir;
  EnvGuard env;
  fs::path home, photo, other;
};

TEST_P(FileBrowserWindow, ADoubleClickOpensAndATypedPathGoesWhereItSays) {
  AppWindow h(GetParam(), {.title = "file browser test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  h.frames(6);

  // A double click on the photo's name opens it.
  app->commands.execute(h.tw(), Command::OpenPhoto);
  h.frames(6);
  ASSERT_TRUE(browser(*app));
  ASSERT_EQ(browser(*app)->folder(), home);
  std::optional<ImVec2> entry = h.text_at("shot.png");
  ASSERT_TRUE(entry) << "the photo is not listed";
  h.shot("file-browser-open");
  h.move(*entry);
  h.button(true, 1);
  h.button(false, 1);
  h.button(true, 1);
  h.button(false, 3);
  EXPECT_FALSE(browser(*app)) << "the double click left the browser open";
  ASSERT_TRUE(opened(h, *app, photo)) << "the double click did not open the photo";

  // The other photo's path typed after the folder in the path bar, then Enter, opens it.
  app->commands.execute(h.tw(), Command::OpenPhoto);
  h.frames(6);
  std::optional<ImVec2> bar = path_bar(h, *app);
  ASSERT_TRUE(bar);
  h.click(*bar);
  h.key(XK_End);
  type(h, "/other.png");
  h.key(XK_Return);
  EXPECT_FALSE(browser(*app)) << "the typed path was not taken";
  ASSERT_TRUE(opened(h, *app, other)) << "the typed path did not open the photo";
}

TEST_P(FileBrowserWindow, EnterInSaveAsPathBarGoesToTheFolderAndTheNameFollows) {
  AppWindow h(GetParam(), {.title = "file browser test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->files.open_path(photo);
  ASSERT_TRUE(opened(h, *app, photo));
  const ToolId tool = app->tools.tool();
  app->commands.execute(h.tw(), Command::SaveAs);
  h.frames(6);
  ASSERT_TRUE(browser(*app));
  std::optional<ImVec2> bar = path_bar(h, *app);
  ASSERT_TRUE(bar);
  h.click(*bar);
  h.key(XK_End);
  type(h, "/sub");
  h.key(XK_Return);
  ASSERT_TRUE(browser(*app)) << "Enter in the path bar saved";
  EXPECT_EQ(browser(*app)->folder(), home / "sub");
  const std::string before = browser(*app)->name;
  type(h, "bve");
  h.frames(3);
  h.shot("file-browser-save-as");
  ASSERT_TRUE(browser(*app));
  EXPECT_NE(browser(*app)->name, before);
  EXPECT_EQ(browser(*app)->name.substr(browser(*app)->name.size() - 3), "bve")
      << "the typed name went elsewhere: " << browser(*app)->name;
  EXPECT_EQ(app->tools.tool(), tool) << "letters typed after Enter switched tools";
  EXPECT_TRUE(fs::is_empty(home / "sub")) << "nothing is saved before the user confirms";
}

// The program itself: Ctrl+O, then a double click on the one photo of the folder it starts in opens the photo.
// The rows of the list are tried from the top, so that no measure of the layout is needed: a double click on
// no entry does nothing.
class FileBrowserProgram : public ProgramWindowTest {
 protected:
  FileBrowserProgram() : ProgramWindowTest("file-browser", Ending::Killed, 50, Homes::PerTest) {}
};

TEST_P(FileBrowserProgram, ADoubleClickOnAPhotoOpensIt) {
  const fs::path folder = home_ / "photos";
  fs::create_directories(folder);
  const std::vector<uint8_t> rgba(8 * 8 * 4, 180);
  auto png = clip_image::encode_png(8, 8, rgba);
  ASSERT_TRUE(png);
  std::ofstream(folder / "shot.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  start({}, {{"HOME", folder.string()}});
  auto shot = wait_for([](const x11shot::Shot& s) { return s.width >= 1000; }, 60);
  ASSERT_TRUE(shot);
  shot = x.still(w_);
  ASSERT_TRUE(shot);
  x.press(w_, XK_o, {XK_Control_L});
  shot = changed_from(*shot);
  ASSERT_TRUE(shot) << "the browser never showed";
  keep(*shot, "open");
  const auto g = x.geometry(w_);
  // The browser's box, centred as it is drawn.
  const int bw = std::min(720, g[2] - 40), bh = std::min(520, g[3] - 40);
  const int left = (g[2] - bw) / 2, top = (g[3] - bh) / 2;
  const auto opened = [&] { return x.title(w_).rfind("shot", 0) == 0; };
  for (int y = top + 50; y < top + 130 && !opened(); y += 6) {
    pointer_to(left + 60, y);
    ProgramDisplay::pause(80);
    for (int i = 0; i < 2; ++i) {
      button(true);
      ProgramDisplay::pause(40);
      button(false);
      ProgramDisplay::pause(40);
    }
    wait_for([&](const x11shot::Shot&) { return opened(); }, std::chrono::milliseconds(1500));
  }
  EXPECT_TRUE(opened()) << "no double click opened the photo; the title is " << x.title(w_);
}

INSTANTIATE_TEST_SUITE_P(Renderers, FileBrowserProgram, ::testing::Values("vulkan", "opengl"));

INSTANTIATE_TEST_SUITE_P(Renderers, FileBrowserWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
