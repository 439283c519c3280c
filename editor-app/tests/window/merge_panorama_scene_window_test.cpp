// Merge photos refusing a panorama of two photos of different scenes, drawn by each interface renderer in a window
// of the test run's X server over a real App: two linear DNGs of two skies at one exposure, each with the same
// mark at the same place of the frame (whose corners match each other, so that matched points alone would lay one
// photo over the other), are chosen in the file browser, the dialog suggests a panorama, Merge is clicked, and the
// merge ends with the error toast that the photos don't overlap; no DNG is written and nothing opens. The
// screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "merge/dng_output.h"
#include "../app_test_support.h"

#include "merge_window.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t W = 256, H = 192;

// Soft light and shade with little to find in it, `seed` picks the sky; in a 120 x 50 box 40 pixels from the lower
// right corner, blocks of random grey 6 pixels a side, the same in every photo.
void write_photo(const fs::path& path, uint64_t seed) {
  std::vector<float> px(W * H * 3);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      float v = float(0.3 + 0.2 * std::sin(double(x) * 0.021 + double(seed)) * std::cos(double(y) * 0.03 + 2.0 * double(seed)) +
                      0.1 * std::sin(double(x + y) * 0.01 * double(1 + seed % 3)));
      if (x + 160 >= W && x + 40 < W && y + 90 >= H && y + 40 < H) {
        uint64_t z = (x / 6) * 1000 + y / 6 + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        v = 0.1f + 0.8f * float((z ^ (z >> 31)) % 1000) / 1000.0f;
      }
      for (int c = 0; c < 3; ++c) px[(y * W + x) * 3 + c] = std::min(1.0f, v);
    }
  write_scene_dng(path, W, H, std::move(px), 0.01f);
}

class MergePanoramaSceneWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(MergePanoramaSceneWindow, TwoScenesAreRefusedWithTheOverlapToast) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  TempDir photos;
  ASSERT_NO_FATAL_FAILURE(write_photo(photos.path() / "IMG_0001.dng", 1));
  ASSERT_NO_FATAL_FAILURE(write_photo(photos.path() / "IMG_0002.dng", 4));

  AppWindow h(GetParam(), {.title = "merge panorama scene test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  h.frames(10);
  MergeDialog* d = nullptr;
  ASSERT_NO_FATAL_FAILURE(choose_folder_to_merge(h, photos.path(), d));
  ASSERT_TRUE(d->choice);
  ASSERT_EQ(d->choice->mode, merge::MergeMode::Panorama) << "one exposure";
  h.shot("merge-panorama-two-scenes-dialog");
  click_top_text(h, "Merge");
  ASSERT_TRUE(toast_shown(h, "The photos don't overlap enough to join them (about a third in common is needed).",
                          true, 90))
      << "no error toast";
  h.frames(3);
  h.shot("merge-panorama-two-scenes");
  EXPECT_FALSE(merging(*app));
  EXPECT_EQ(app->documents.tab_count(), 0u) << "nothing opens";
  EXPECT_FALSE(fs::exists(merge::output_path(photos.path() / "IMG_0001.dng", merge::MergeMode::Panorama)));
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, MergePanoramaSceneWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
