// Merge photos drawn by each interface renderer in a window of the test run's X server over a real App: three
// DNGs at -2, 0 and +2 EV chosen in the file browser, the dialog in each of its three kinds (picked with the X
// server's pointer), then Merge clicked: the HDR merge runs in the background, its toast names the file
// written and the DNG opens as a document of one raw layer. The screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dialogs/merge/merge_dialog.h"
#include "host/app.h"
#include "host/app_records.h"
#include "host/merge_slot.h"
#include "../app_test_support.h"
#include "../quiet_window.h"
#include "../test_support.h"
#include "../top_text.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;

// The running merge of the application, none while none runs.
std::shared_ptr<FileJob>& merging(App& app) { return feature::Context(app).state<feature::MergeSlot>().job; }

class MergeTestWindow final : public QuietWindow {
 public:
  explicit MergeTestWindow(UiRenderer* r) : QuietWindow(r, "test") {}
  double time() const override { return glfwGetTime(); }
};

class MergeDialogWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(MergeDialogWindow, EachKindThenARealHdrMergeThatOpens) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  if (std::string(KESTRAVA_MAKE_DNG).empty()) GTEST_SKIP() << "the DNG tool is not beside the worktrees";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  AppFolders home;
  TempDir photos;
  const char* isos[] = {"100", "400", "1600"};
  for (int i = 0; i < 3; ++i) {
    const fs::path out = photos.path() / ("IMG_000" + std::to_string(i + 1) + ".dng");
    const std::string cmd = std::string("/usr/bin/python3 ") + KESTRAVA_MAKE_DNG + " --iso " + isos[i] +
                            " 600 400 " + out.string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  GlfwTestWindow gw({vulkan, 1360, 860, "merge test", /*callbacks=*/true, /*terminate=*/true});
  ASSERT_TRUE(gw.ok()) << gw.error();
  glfwSetWindowPos(gw.glfw(), 0, 0);
  {
    UiRenderer* r = &gw.renderer();
    MergeTestWindow tw(r);
    CreationContext cc{tw, nullptr, nullptr, {"kestrava"}, [] {}};
    auto app = std::make_unique<App>(cc);
    ASSERT_TRUE(r->upload_fonts());
    gw.show();
    ::Display* xd = gw.x_display();
    app->library_shown = false;
    app->settings.lang = Lang::En;
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1};
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(gw.frame(
            [&] {
              tw.frame = gw.take_input();
              app->logic(tw);
              app->ui(tw);
            },
            clear));
        glfwPollEvents();
      }
    };
    auto click = [&](const std::string& text) {
      const std::optional<ImVec2> at = top_text_at(text);
      ASSERT_TRUE(at) << text;
      XTestFakeMotionEvent(xd, -1, int(at->x), int(at->y), CurrentTime);
      XSync(xd, False);
      frames(3);
      XTestFakeButtonEvent(xd, 1, True, CurrentTime);
      XSync(xd, False);
      frames(3);
      XTestFakeButtonEvent(xd, 1, False, CurrentTime);
      XSync(xd, False);
      frames(4);
    };
    auto keep = [&](const std::string& what) {
      const std::optional<x11shot::Shot> shot = gw.capture();
      ASSERT_TRUE(shot);
      EXPECT_TRUE(x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) /
                                               ("merge-" + what + "-" + GetParam() + ".png")));
    };
    frames(10);

    feature::Context(*app, tw).run_command(Command::Merge);
    frames(4);
    MergeDialog* d = app->dialogs.find<MergeDialog>();
    ASSERT_TRUE(d && d->browser);
    ASSERT_TRUE(d->browser->open_folder(photos.path()));
    frames(3);
    keep("browser");
    for (size_t i = 0; i < d->browser->entries().size(); ++i) d->browser->click(i, true);
    frames(2);
    click("Open photo…");
    frames(4);
    ASSERT_TRUE(d->choice);
    EXPECT_EQ(d->choice->mode, merge::MergeMode::Hdr) << "-2, 0 and +2 EV";
    keep("hdr");
    click("Panorama");
    EXPECT_EQ(d->choice->mode, merge::MergeMode::Panorama);
    EXPECT_TRUE(top_text_at("Projection"));
    keep("pano");
    click("Panorama HDR");
    EXPECT_EQ(d->choice->mode, merge::MergeMode::PanoramaHdr);
    keep("panohdr");
    click("HDR");
    EXPECT_EQ(d->choice->mode, merge::MergeMode::Hdr);

    click("Merge");
    EXPECT_FALSE(app->dialogs.find<MergeDialog>());
    ASSERT_TRUE(merging(*app));
    keep("running");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while ((merging(*app) || !app->active_tab || app->opening_job) && std::chrono::steady_clock::now() < until) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(merging(*app)) << "the merge did not end";
    bool saved = false;
    for (const Toast& t : app->toasts) saved |= t.text == "Merge saved: IMG_0001-HDR.dng" && !t.error;
    EXPECT_TRUE(saved);
    ASSERT_EQ(app->tab_count(), 1u);
    ASSERT_TRUE(app->active_tab) << "the DNG did not open";
    const Document& doc = app->active_tab->session.document;
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_TRUE(doc.layers[0].raw);
    EXPECT_EQ(doc.width, 600u);
    EXPECT_TRUE(fs::exists(photos.path() / "IMG_0001-HDR.dng"));
    frames(6);
    keep("opened");
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, MergeDialogWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
