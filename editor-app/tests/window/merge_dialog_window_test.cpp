// Merge photos drawn by each interface renderer in a window of the test run's X server over a real App: three
// DNGs at -2, 0 and +2 EV chosen in the file browser, the dialog in each of its three kinds (picked with the X
// server's pointer), then Merge clicked: the HDR merge runs in the background, its toast names the file
// written and the DNG opens as a document of one raw layer. The screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "features/merge/merge_task.h"
#include "features/merge/merge_dialog.h"
#include "host/app_records.h"
#include "host/file_tasks.h"
#include "../app_test_support.h"
#include "../top_text.h"

#include "app_ui_window.h"
#include "synthetic_dng.h"

namespace {

namespace fs = std::filesystem;

// The running merge of the application, none while none runs.
std::shared_ptr<FileJob> merging(App& app) { return app.tasks.record<FileJob>(merge_task::ID); }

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

  AppUiWindow h(GetParam(), {.title = "merge test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  // Clicks the topmost drawn text.
  auto click = [&](const std::string& text) {
    const std::optional<ImVec2> at = top_text_at(text);
    ASSERT_TRUE(at) << text;
    h.click(*at);
  };
  h.frames(10);

  feature::Context(*app, h.tw()).run_command(Command::Merge);
  h.frames(4);
  MergeDialog* d = app->dialogs.find<MergeDialog>();
  ASSERT_TRUE(d && d->browser);
  ASSERT_TRUE(d->browser->open_folder(photos.path()));
  h.frames(3);
  h.shot("merge-browser");
  for (size_t i = 0; i < d->browser->entries().size(); ++i) d->browser->click(i, true);
  h.frames(2);
  click("Choose");
  h.frames(4);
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
  while ((merging(*app) || !app->active_tab || app->tasks.running(file_tasks::OPENING)) && std::chrono::steady_clock::now() < until) {
    h.frames(1);
    for (const Toast& t : app->toasts) saved |= t.text == "Merge saved: IMG_0001-HDR.dng" && !t.error;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(merging(*app)) << "the merge did not end";
  for (const Toast& t : app->toasts) saved |= t.text == "Merge saved: IMG_0001-HDR.dng" && !t.error;
  EXPECT_TRUE(saved);
  ASSERT_EQ(app->tab_count(), 1u);
  ASSERT_TRUE(app->active_tab) << "the DNG did not open";
  const Document& doc = app->active_tab->session.document;
  ASSERT_EQ(doc.layers.size(), 1u);
  EXPECT_TRUE(doc.layers[0].raw);
  EXPECT_EQ(doc.width, 600u);
  EXPECT_TRUE(fs::exists(photos.path() / "IMG_0001-HDR.dng"));
  h.frames(6);
  h.shot("merge-opened");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, MergeDialogWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
