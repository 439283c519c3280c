// Merge photos refusing two photos of different scenes, drawn by each interface renderer in a window of the test
// run's X server over a real App: two linear DNGs of unrelated scenes at two exposures are chosen in the file
// browser, the dialog suggests an HDR, Merge is clicked, and the merge ends with the error toast that the photos
// don't show the same scene; no DNG is written and nothing opens. The screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "features/merge/merge_task.h"
#include "features/merge/merge_dialog.h"
#include "dngwrite.h"
#include "host/app_records.h"
#include "host/file_tasks.h"
#include "../app_test_support.h"
#include "../top_text.h"

#include "app_ui_window.h"

namespace {

namespace fs = std::filesystem;

// A scene of 24-pixel blocks at levels over about 8 stops; `seed` picks an unrelated one.
void write_photo(const fs::path& path, uint64_t seed, float shutter) {
  constexpr uint64_t W = 480, H = 320;
  std::vector<float> px(W * H * 3);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      uint64_t b = (x / 24 + seed * 7919) * 0x9E3779B97F4A7C15ull ^ ((y / 24 + seed * 104729) + 0x632BE59BD9B4E019ull);
      b = (b ^ (b >> 31)) * 0xBF58476D1CE4E5B9ull;
      b ^= b >> 29;
      const float radiance = std::exp2(-4.0f + 8.0f * float(b % 1000) / 999.0f);
      for (int c = 0; c < 3; ++c)
        px[(y * W + x) * 3 + c] = std::min(1.0f, radiance * shutter * 6.25f * (c == 1 ? 1.0f : 0.9f));
    }
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Window Camera";
  d.width = W;
  d.height = H;
  d.iso = 100;
  d.exposure_time = shutter;
  d.f_number = 4;
  auto bytes = write_linear_dng(
      d, DngPixels{DngPixels::Kind::Rgb, px},
      DngColour{{0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f}, {1, 1, 1}});
  ASSERT_TRUE(bytes.ok());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

std::shared_ptr<FileJob> merging(App& app) { return app.tasks.record<FileJob>(merge_task::ID); }

class MergeSceneWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(MergeSceneWindow, TwoScenesAreRefusedWithTheirToast) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  TempDir photos;
  ASSERT_NO_FATAL_FAILURE(write_photo(photos.path() / "IMG_0001.dng", 1, 0.01f));
  ASSERT_NO_FATAL_FAILURE(write_photo(photos.path() / "IMG_0002.dng", 2, 0.04f));

  AppUiWindow h(GetParam(), {.title = "merge scene test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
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
  for (size_t i = 0; i < d->browser->entries().size(); ++i) d->browser->click(i, true);
  h.frames(2);
  click("Choose");
  h.frames(4);
  ASSERT_TRUE(d->choice);
  EXPECT_EQ(d->choice->mode, merge::MergeMode::Hdr) << "two exposures";
  click("Merge");
  // The refusal can come before the next look at the job on a quick machine: the toast below shows the merge ran.
  const std::string refused = "The photos don't show the same scene: an HDR merges exposures of one view.";
  bool shown = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shown && std::chrono::steady_clock::now() < until) {
    h.frames(1);
    for (const Toast& t : app->toasts) shown |= t.text == refused && t.error;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(shown) << "no error toast";
  h.frames(3);
  h.shot("merge-two-scenes");
  EXPECT_FALSE(merging(*app));
  EXPECT_EQ(app->tab_count(), 0u) << "nothing opens";
  EXPECT_FALSE(fs::exists(photos.path() / "IMG_0001-HDR.dng"));
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, MergeSceneWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
