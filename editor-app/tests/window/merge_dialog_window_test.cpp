// Merge photos drawn by each interface renderer in a window of the test run's X server over a real App: three
// DNGs at -2, 0 and +2 EV chosen in the file browser, the dialog in each of its three kinds (picked with the X
// server's pointer), then Merge clicked: the HDR merge runs in the background, its toast names the file
// written and the DNG opens as a document of one raw layer. The screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../app_test_support.h"

#include "merge_window.h"
#include "synthetic_dng.h"

namespace {

namespace fs = std::filesystem;

class MergeDialogWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(MergeDialogWindow, EachKindThenARealHdrMergeThatOpens) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  TempDir photos;
  const char* evs[] = {"-2", "0", "2"};
  for (int i = 0; i < 3; ++i) {
    const fs::path out = photos.path() / ("IMG_000" + std::to_string(i + 1) + ".dng");
    std::string printed;
    ASSERT_EQ(synthetic_dng::write(std::string("--ev ") + evs[i] + " 600 400", out, &printed), 0) << printed;
  }

  AppWindow h(GetParam(), {.title = "merge test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  const auto click = [&](const std::string& text) { click_top_text(h, text); };
  h.frames(10);

  MergeDialog* d = nullptr;
  ASSERT_NO_FATAL_FAILURE(choose_folder_to_merge(h, photos.path(), d, [&] { h.shot("merge-browser"); }));
  ASSERT_TRUE(d->choice);
  EXPECT_EQ(d->choice->mode, merge::MergeMode::Hdr) << "-2, 0 and +2 EV";
  h.shot("merge-hdr");
  click("Panorama");
  EXPECT_EQ(d->choice->mode, merge::MergeMode::Panorama);
  EXPECT_TRUE(top_text_at("Projection"));
  h.shot("merge-pano");
  click("Panorama HDR");
  EXPECT_EQ(d->choice->mode, merge::MergeMode::PanoramaHdr);
  h.shot("merge-panohdr");
  click("HDR");
  EXPECT_EQ(d->choice->mode, merge::MergeMode::Hdr);

  click("Merge");
  EXPECT_FALSE(app->dialogs.find<MergeDialog>());
  ASSERT_TRUE(merging(*app));
  h.shot("merge-running");
  // The note is looked for on every frame: on a slow machine it can expire while the merged file still opens.
  bool saved = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while ((merging(*app) || !app->documents.active_tab || app->tasks.running(file_tasks::OPENING)) &&
         std::chrono::steady_clock::now() < until) {
    h.frames(1);
    for (const Toast& t : app->main_window.toasts) saved |= t.text == "Merge saved: IMG_0001-HDR.dng" && !t.error;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(merging(*app)) << "the merge did not end";
  for (const Toast& t : app->main_window.toasts) saved |= t.text == "Merge saved: IMG_0001-HDR.dng" && !t.error;
  EXPECT_TRUE(saved);
  ASSERT_EQ(app->documents.tab_count(), 1u);
  ASSERT_TRUE(app->documents.active_tab) << "the DNG did not open";
  const Document& doc = app->documents.active_tab->session.document;
  ASSERT_EQ(doc.layers.size(), 1u);
  EXPECT_TRUE(doc.layers[0].raw);
  EXPECT_EQ(doc.width, 600u);
  EXPECT_TRUE(fs::exists(photos.path() / "IMG_0001-HDR.dng"));
  h.frames(6);
  h.shot("merge-opened");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, MergeDialogWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
