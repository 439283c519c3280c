// The merge's checks from files: two photos of different scenes are refused with their own text and a log
// line, while a bracket of one scene still becomes a DNG; and the DNG's first colour matrix, read by exiftool,
// maps XYZ to the pixels' RGB as the format defines it, also for a photo that came without calibrations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "linear.h"
#include "merge/hdr_entry.h"
#include "merge/merge_job.h"
#include "merge_dng.h"
#include "raw_log_capture.h"
#include "raw_test_support.h"

namespace fs = std::filesystem;
using namespace rawtest;

namespace {

constexpr uint64_t W = 256, H = 192;

// A scene of 16-pixel blocks at levels over about 10 stops; `seed` picks another scene of the same kind.
float radiance(uint64_t x, uint64_t y, uint64_t seed) {
  uint64_t b = (x / 16 + seed * 7919) * 0x9E3779B97F4A7C15ull ^ ((y / 16 + seed * 104729) + 0x632BE59BD9B4E019ull);
  b = (b ^ (b >> 31)) * 0xBF58476D1CE4E5B9ull;
  b ^= b >> 29;
  return std::exp2(-5.0f + 10.0f * float(b % 1000) / 999.0f + 0.2f * std::sin(float(x) * 0.9f));
}

Bytes photo(uint64_t seed, float shutter) {
  std::vector<float> px(W * H * 3);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) px[(y * W + x) * 3 + c] = std::min(1.0f, radiance(x, y, seed) * shutter * 6.25f);
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Bench Camera";
  d.width = W;
  d.height = H;
  d.iso = 100;
  d.exposure_time = shutter;
  d.f_number = 4;
  auto bytes = write_linear_dng(
      d, DngPixels{DngPixels::Kind::Rgb, px},
      DngColour{{0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f}, {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : Bytes{};
}

struct Folder {
  fs::path dir;
  std::vector<fs::path> photos;
  explicit Folder(const std::vector<Bytes>& files) {
    dir = temp_dir() / ("checks-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (size_t i = 0; i < files.size(); ++i) {
      photos.push_back(dir / ("IMG_000" + std::to_string(i + 1) + ".dng"));
      write_file(photos.back(), files[i]);
    }
  }
  ~Folder() { fs::remove_all(dir); }
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

merge::MergeAnswer merge_folder(const Folder& f, bool align) {
  merge::MergeJob job;
  job.photos = f.photos;
  job.output = merge::output_path(f.photos[0], merge::MergeMode::Hdr);
  job.progress = merge::MergeProgress::create();
  job.align = align;
  return merge::run_merge_job(job, raw_adapter::merge_steps());
}

// The nine values of a matrix tag as exiftool prints them.
std::vector<double> exif_matrix(const fs::path& file, const char* tag) {
  std::string out;
  EXPECT_EQ(run(std::string("exiftool -s3 -") + tag + " " + file.string(), &out), 0) << out;
  std::istringstream in(out);
  std::vector<double> v;
  for (double d; in >> d;) v.push_back(d);
  return v;
}

}  // namespace

TEST(MergeChecksFile, PhotosOfTwoScenesAreRefusedAndABracketStillMerges) {
  for (bool align : {true, false}) {
    SCOPED_TRACE(align ? "aligned" : "unaligned");
    {
      Folder f({photo(1, 0.01f), photo(2, 0.01f)});  // same size, same exposure, another scene
      capture_log();
      const auto a = merge_folder(f, align);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.key, "merge.err.scene");
      EXPECT_TRUE(a.args.empty());
      EXPECT_EQ(f.entries(), 2u) << "nothing written";
      const auto lines = logged();
      EXPECT_NE(std::find(lines.begin(), lines.end(), "merge not made: merge.err.scene"), lines.end())
          << ::testing::PrintToString(lines);
    }
    {
      Folder f({photo(1, 0.0025f), photo(1, 0.01f), photo(1, 0.04f)});
      const auto a = merge_folder(f, align);
      ASSERT_TRUE(a.ok) << a.key;
      EXPECT_EQ(a.path, f.dir / "IMG_0001-HDR.dng");
      EXPECT_TRUE(read_linear_dng(read_file(a.path), false, true));
    }
  }
  // Any refusal is logged, the decoder's own words with it.
  Folder f({photo(1, 0.01f), Bytes{'n', 'o', 't'}});
  capture_log();
  EXPECT_EQ(merge_folder(f, true).key, "merge.err.decode");
  const auto lines = logged();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("merge not made: merge.err.decode \"IMG_0002.dng\": ");
  })) << ::testing::PrintToString(lines);
}

TEST(MergeChecksFile, FirstColourMatrixMapsXyzToThePixelsRgb) {
  // A photo without calibrations is taken as linear sRGB: the file's matrix must turn XYZ into linear sRGB,
  // that is undo sRGB to XYZ.
  const double srgb_to_xyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                 0.0721750, 0.0193339, 0.1191920, 0.9503041};
  CameraColor none;
  none.multipliers = {1, 1, 1};
  ShotInfo shot;
  const merge::DngContext ctx{&none, &shot, "Kestrava", "Bench Camera", 1.0f, merge::merge_text("hdr", 2, 1.0f)};
  const std::vector<Rgb> pixels(16 * 8, Rgb{0.25f, 0.5f, 0.125f});
  auto bytes = merge::encode_merged_dng(raw_adapter::merge_steps(), ctx, pixels, 16, 8, nullptr);
  ASSERT_TRUE(bytes) << bytes.error().message;
  const fs::path file = temp_dir() / "no-calibration-HDR.dng";
  write_file(file, *bytes);
  const std::vector<double> m = exif_matrix(file, "ColorMatrix1");
  ASSERT_EQ(m.size(), 9u);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += m[r * 3 + k] * srgb_to_xyz[k * 3 + c];
      EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-3) << "row " << r << ", column " << c;
    }
  // D65 white in XYZ comes out as equal RGB: the neutral of an uncalibrated photo is white.
  const double d65[3] = {0.95047, 1.0, 1.08883};
  for (int r = 0; r < 3; ++r) {
    double v = 0;
    for (int k = 0; k < 3; ++k) v += m[r * 3 + k] * d65[k];
    EXPECT_NEAR(v, 1.0, 2e-3) << r;
  }
  fs::remove(file);
}
