// The merged DNG's chosen values (merge text, colour matrix, neutral, scaling, the preview's size) and the
// output file's name beside the first photo; the file itself is read back by the raw tests.
#include <gtest/gtest.h>

#include <fstream>

#include "merge/dng_output.h"
#include "support/temp_folder.h"

namespace {

MatrixCalibration at(float kelvin, float first) {
  MatrixCalibration c;
  c.temperature = kelvin;
  c.color_matrix = {first, 0, 0, 0, 1, 0, 0, 0, 1};
  return c;
}

}  // namespace

TEST(MergedDng, MergeTextWritesTheShortestClip) {
  EXPECT_EQ(merge::merge_text("hdr", 3, 1.0f), "merge=hdr\nframes=3\nclip=1\n");
  EXPECT_EQ(merge::merge_text("pano-hdr", 12, 4.0f), "merge=pano-hdr\nframes=12\nclip=4\n");
  EXPECT_EQ(merge::merge_text("hdr", 2, 0.1f), "merge=hdr\nframes=2\nclip=0.1\n");
  EXPECT_EQ(merge::merge_text("hdr", 2, 16.25f), "merge=hdr\nframes=2\nclip=16.25\n");
}

TEST(MergedDng, MatrixOfTheCalibrationNearestDaylight) {
  struct Case {
    std::vector<MatrixCalibration> calibrations;
    float first;
  } cases[] = {
      {{at(2850, 1), at(6500, 2)}, 2},
      {{at(6000, 1), at(7000, 2)}, 2},  // 1.29e-5 against 1.09e-5 reciprocal kelvin
      {{at(6504, 1), at(6504, 2)}, 1},  // the first of equals
      {{at(0, 3)}, 3},                  // a lone entry without temperature is still the nearest
      {{}, 3.2404548f},                 // none: XYZ to linear sRGB
  };
  for (const Case& c : cases) {
    CameraColor color;
    color.calibrations = c.calibrations;
    EXPECT_FLOAT_EQ(merge::merge_color_matrix(color)[0], c.first);
  }
  // Without calibrations the matrix undoes linear sRGB to XYZ: applied after it, every primary comes back.
  const double srgb_to_xyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                 0.0721750, 0.0193339, 0.1191920, 0.9503041};
  const auto m = merge::merge_color_matrix(CameraColor{});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += double(m[r * 3 + k]) * srgb_to_xyz[k * 3 + c];
      EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 2e-6) << r << "," << c;
    }
}

TEST(MergedDng, NeutralIsTheFactorsAppliedToThePhotos) {
  CameraColor c;
  c.multipliers = {1.0f, 0.5f, 0.75f};  // (2, 1, 1.5)
  const auto n = merge::merge_neutral(c);
  EXPECT_FLOAT_EQ(n[0], 0.5f);
  EXPECT_FLOAT_EQ(n[1], 1.0f);
  EXPECT_FLOAT_EQ(n[2], 0.5f / 0.75f);
  EXPECT_EQ(n, merge::white_factors(c));
}

TEST(MergedDng, ScalingTouchesEveryValue) {
  std::vector<Rgb> px(100001, Rgb{4, 8, 2});
  merge::scale_pixels(px, 0.25f);
  for (const Rgb& p : px) ASSERT_EQ(p, (Rgb{1, 2, 0.5f}));
}

TEST(MergedDng, OutputTakesTheNextFreeNumber) {
  TempFolder dir;
  const std::filesystem::path first = dir.path / "IMG_0001.CR3";
  EXPECT_EQ(merge::output_path(first, merge::MergeMode::Hdr), dir.path / "IMG_0001-HDR.dng");
  for (const char* taken : {"IMG_0001-HDR.dng", "IMG_0001-HDR-2.dng"}) std::ofstream(dir.path / taken) << "x";
  EXPECT_EQ(merge::output_path(first, merge::MergeMode::Hdr), dir.path / "IMG_0001-HDR-3.dng");
  EXPECT_EQ(merge::output_path(first, merge::MergeMode::Panorama), dir.path / "IMG_0001-Pano.dng");
  struct Case {
    const char* name;
    merge::MergeMode mode;
    const char* out;
  } cases[] = {{".hidden", merge::MergeMode::Hdr, ".hidden-HDR.dng"},
               {"archive.tar.cr2", merge::MergeMode::PanoramaHdr, "archive.tar-HDR-Pano.dng"},
               {"b\xFF.nef", merge::MergeMode::Hdr, "b\xEF\xBF\xBD-HDR.dng"}};
  for (const Case& c : cases) EXPECT_EQ(merge::output_path(dir.path / c.name, c.mode), dir.path / c.out) << c.name;
  EXPECT_EQ(merge::output_path(dir.path / "", merge::MergeMode::Hdr), dir.path / "merge-HDR.dng");
}
