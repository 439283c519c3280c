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

#include "../app_test_support.h"

#include "merge_window.h"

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
  write_scene_dng(path, W, H, std::move(px), shutter);
}

class MergeSceneWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(MergeSceneWindow, TwoScenesAreRefusedWithTheirToast) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  TempDir photos;
  ASSERT_NO_FATAL_FAILURE(write_photo(photos.path() / "IMG_0001.dng", 1, 0.01f));
  ASSERT_NO_FATAL_FAILURE(write_photo(photos.path() / "IMG_0002.dng", 2, 0.04f));

  AppWindow h(GetParam(), {.title = "merge scene test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  h.frames(10);
  MergeDialog* d = nullptr;
  ASSERT_NO_FATAL_FAILURE(choose_folder_to_merge(h, photos.path(), d));
  ASSERT_TRUE(d->choice);
  EXPECT_EQ(d->choice->mode, merge::MergeMode::Hdr) << "two exposures";
  click_top_text(h, "Merge");
  // The refusal can come before the next look at the job on a quick machine: the toast below shows the merge ran.
  EXPECT_TRUE(toast_shown(h, "The photos don't show the same scene: an HDR merges exposures of one view.", true, 60))
      << "no error toast";
  h.frames(3);
  h.shot("merge-two-scenes");
  EXPECT_FALSE(merging(*app));
  EXPECT_EQ(app->documents.tab_count(), 0u) << "nothing opens";
  EXPECT_FALSE(fs::exists(photos.path() / "IMG_0001-HDR.dng"));
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, MergeSceneWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
