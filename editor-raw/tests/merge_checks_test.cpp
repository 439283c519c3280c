// The merge's checks from files: two photos of different scenes are refused with their own text and a log
// line, as an HDR and as a panorama, while a bracket or overlapping views of one scene still become a DNG; and
// the DNG's first colour matrix, read by exiftool, maps XYZ to the pixels' RGB as the format defines it, also
// for a photo that came without calibrations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>

#include "linear.h"
#include "merge/hdr_entry.h"
#include "merge/merge_job.h"
#include "bracket_dng.h"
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

// Soft light and shade with little to find in it, as a sky: `seed` picks another sky.
float sky(uint64_t x, uint64_t y, uint64_t seed) {
  return float(0.3 + 0.2 * std::sin(double(x) * 0.021 + double(seed)) * std::cos(double(y) * 0.03 + 2.0 * double(seed)) +
               0.1 * std::sin(double(x + y) * 0.01 * double(1 + seed % 3)));
}

// Something at the same place of every frame, whatever the scene (a maker's mark on a filter, say): blocks of
// random grey, 6 pixels a side, in a 120 x 50 box 40 pixels from the lower right corner; none elsewhere.
std::optional<float> mark(uint64_t x, uint64_t y) {
  if (x + 160 < W || x + 40 >= W || y + 90 < H || y + 40 >= H) return std::nullopt;
  uint64_t z = (x / 6) * 1000 + y / 6 + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return 0.1f + 0.8f * float((z ^ (z >> 31)) % 1000) / 1000.0f;
}

struct View {
  uint64_t seed = 1;
  float shutter = 0.01f;
  uint64_t shift = 0;  // this many pixels further right in the same scene
  bool sky = false;    // the soft scene instead of the blocks
  bool marked = false;
};

Bytes photo(const View& v) {
  std::vector<float> px(W * H * 3);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const float light = v.sky ? sky(x + v.shift, y, v.seed) * v.shutter * 100.0f
                                : radiance(x + v.shift, y, v.seed) * v.shutter * 6.25f;
      const float value = v.marked && mark(x, y) ? *mark(x, y) : std::min(1.0f, light);
      for (int c = 0; c < 3; ++c) px[(y * W + x) * 3 + c] = value;
    }
  return bracket_dng(W, H, px, {.shutter = v.shutter});
}

Bytes photo(uint64_t seed, float shutter) { return photo(View{seed, shutter}); }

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

merge::MergeAnswer merge_folder(const Folder& f, bool align, merge::MergeMode mode = merge::MergeMode::Hdr) {
  merge::MergeJob job;
  job.photos = f.photos;
  job.output = merge::output_path(f.photos[0], mode);
  job.progress = merge::MergeProgress::create();
  job.align = align;
  job.mode = mode;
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

TEST(MergeChecksFile, APanoramaOfTwoScenesIsRefusedAndOverlappingViewsJoin) {
  // A mark at the same place of both frames matches itself: matched points alone then agree on laying one photo
  // over the other, which the pictures around the mark contradict.
  struct Case {
    const char* name;
    std::vector<View> views;
    bool joins;
  } cases[] = {
      {"two scenes", {{1}, {2}}, false},
      {"two scenes, two exposures", {{1, 0.01f}, {2, 0.04f}}, false},
      {"two skies, one mark", {{1, 0.01f, 0, true, true}, {4, 0.01f, 0, true, true}}, false},
      {"two skies, one mark, two exposures", {{2, 0.01f, 0, true, true}, {5, 0.02f, 0, true, true}}, false},
      {"one scene, views 96 pixels apart", {{1}, {1, 0.01f, 96}}, true},
      {"one scene, views 96 pixels apart at two exposures", {{1, 0.01f}, {1, 0.04f, 96}}, true},
      {"one scene, views 96 pixels apart, one mark", {{1, 0.01f, 0, false, true}, {1, 0.01f, 96, false, true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> files;
    for (const View& v : c.views) files.push_back(photo(v));
    Folder f(files);
    capture_log();
    const auto a = merge_folder(f, false, merge::MergeMode::Panorama);
    if (c.joins) {
      ASSERT_TRUE(a.ok) << a.key;
      EXPECT_TRUE(read_linear_dng(read_file(a.path), false, true));
      continue;
    }
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.key, "merge.err.overlap");
    EXPECT_EQ(f.entries(), 2u) << "nothing written";
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "merge not made: merge.err.overlap"), lines.end())
        << ::testing::PrintToString(lines);
  }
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
