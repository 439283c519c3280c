// The panorama merge from files to a DNG: views of a known scene at their own exposures written as linear DNGs
// by our writer, joined (and, as brackets, first merged by exposure), the result read back; the refusals of bad
// input, stops, progress, and the worker's file beside the first photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "gpu/seam.h"
#include "linear.h"
#include "merge/merge_job.h"
#include "merge/pano_entry.h"
#include "merge_dng.h"
#include "pano_scene.h"
#include "raster/half_table.h"
#include "raw_test_support.h"

namespace fs = std::filesystem;
using namespace rawtest;
using K = merge::MergeError::Kind;

namespace {

constexpr uint64_t W = 480, H = 360;
// At this focal length a view 480 pixels wide spans 2 x atan(240 / 450), about 0.98 radians. Views
// 0.6 radians apart therefore share about 0.38 radians. The yaws and the expected widths in the
// tests below depend on these numbers, so change them together.
constexpr double kFocal = 450;

// The tests fill this by position, as in {0.6, 0.01f, 0, "Other Camera"}, so the order of the
// first four fields matters: put a new field at the end.
struct View {
  double yaw = 0;
  float shutter = 0.01f;  // 1/100 s records the scene as it is
  // Views with different numbers must share nothing that can be matched. The tests use 7 against
  // the default 0 for a photo that does not belong.
  uint32_t scene = 0;
  std::string model = "Bench Camera";
  std::string make = "Kestrava";
  float focal_mm = 0;
  std::string lens;
  bool grey = false;  // every channel the green one: nothing for the decode to measure as colour fringes
};

// One view of the scene as a linear DNG: its radiance times shutter x 100, clipped at full scale.
Bytes view(const View& v) {
  // The two values after the yaw are the same for all views, so two views of one scene differ by
  // yaw and exposure alone. A shutter of 1/200 s gives an exposure factor of 0.5, and 1/60 s gives
  // about 1.67.
  const merge::PanoPhoto p = pano_scene::photograph({v.yaw, 0.04, 0, v.shutter * 100.0f}, W, H, kFocal, v.scene);
  std::vector<float> px(W * H * 3);
  // The photograph holds 16-bit half floats, and the table turns each bit pattern into a float.
  // For a grey view, i / 3 * 3 + 1 is the green sample of the same pixel: indices 6, 7 and 8 all
  // read 7. The clip at 1 imitates a sensor's full scale, which the bracket tests need.
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = std::min(1.0f, half_table()[p.pixels[v.grey ? i / 3 * 3 + 1 : i]]);
  DngDesc d;
  d.make = v.make;
  d.model = v.model;
  d.lens = v.lens;
  d.width = W;
  d.height = H;
  // ISO and f-number are the same in all views, so the ratio of two exposures is the ratio of
  // their shutter times.
  d.iso = 100;
  d.exposure_time = v.shutter;
  d.f_number = 8;
  d.focal_length = v.focal_mm;
  auto bytes = write_linear_dng(
      d, DngPixels{DngPixels::Kind::Rgb, px},
      DngColour{{0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f}, {1, 1, 1}});
  // An ASSERT cannot be used here, because it returns without a value and this function returns
  // Bytes. A failed write is recorded as a test failure, and the caller gets an empty file.
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : Bytes{};
}

// Three views 0.6 radians apart, at 1/100, 1/200 and 1/60 s.
std::vector<Bytes> three_views() {
  // No exposure repeats, so these views also serve below as a set that cannot be split into equal
  // brackets.
  return {view({-0.6, 0.01f}), view({0.0, 0.005f}), view({0.6, 1.0f / 60})};
}

// Two positions, each a bracket of 1/400, 1/100 and 1/25 s (the second in another order).
std::vector<Bytes> two_brackets() {
  // The first bracket begins with its darkest photo and the second with its middle one, so
  // grouping must compare the exposures in a bracket as a set and not place by place.
  return {view({-0.3, 0.0025f}), view({-0.3, 0.01f}), view({-0.3, 0.04f}),
          view({0.3, 0.01f}),    view({0.3, 0.0025f}), view({0.3, 0.04f})};
}

merge::PanoOptions panorama(bool crop = true, merge::PanoProjection p = merge::PanoProjection::Spherical) {
  merge::PanoOptions o;
  o.crop = crop;
  o.projection = p;
  return o;
}

merge::PanoOptions pano_hdr() {
  merge::PanoOptions o = panorama();
  // Zero leaves the bracket size to be found from the photos' exposures: two_brackets() is split
  // into threes without being told, and a set with no such split is refused with K::Brackets.
  o.brackets = 0;
  o.ghost = merge::GhostLevel::Off;
  return o;
}

// The tests compare the front of this text by length: "merge=pano\n" is 11 characters and
// "frames=3\n" is 9, hence substr(0, 20). A change to either line must change those lengths too.
std::string text_of(const RawDecode& d) { return std::string(d.meta.private_text.begin(), d.meta.private_text.end()); }

}  // namespace

// A size is found when consecutive groups of that many photos hold the same exposures in any
// order, and there are at least two groups. {1, 0.25, 4} and {0.25, 1, 4} agree, so the answer is
// 3. An exposure of 0 means it is unknown and gives no answer. Neither do steps that are too
// small: 1/100 s and 1/110 s are about 0.14 stops apart. Brackets of ten are past the largest size
// accepted.
TEST(MergePanoRules, BracketSizesOfExposureRuns) {
  struct Case {
    const char* name;
    std::vector<float> exposures;
    std::optional<size_t> k;
  } cases[] = {
      {"-2, 0, +2 EV twice", {0.25f, 1, 4, 0.25f, 1, 4}, 3},
      {"three brackets of three", {0.25f, 1, 4, 0.25f, 1, 4, 0.25f, 1, 4}, 3},
      {"brackets in other orders", {1, 0.25f, 4, 0.25f, 1, 4}, 3},
      {"two photos: one position", {0.25f, 1}, std::nullopt},
      {"two brackets of ten one stop apart", {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512},
       std::nullopt},
      {"a photo without exposure", {0.25f, 1, 4, 0.25f, 0, 4}, std::nullopt},
      {"1/100 s and 1/110 s in one bracket", {0.01f, 1.0f / 110, 0.04f, 0.01f, 1.0f / 110, 0.04f}, std::nullopt},
      {"pairs a stop apart", {1, 2, 1, 2}, 2},
      {"unequal brackets", {0.25f, 1, 4, 0.25f, 1}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(merge::find_bracket_size(c.exposures), c.k) << c.name;
  // With size 3 and index 1 the call takes the second group, photos 3 to 5, which hold 2, 8 and
  // 0.5. It returns them in ascending order, not in the order they were shot.
  EXPECT_EQ(merge::bracket_exposures(std::vector<float>{4, 1, 0.25f, 2, 8, 0.5f}, 3, 1),
            (std::vector<float>{0.5f, 2, 8}));
}

// The expected value is the long side x focal length x crop / 36. For 6000 pixels, 50 mm and crop
// 1.5 that is 6000 x 50 / 24 = 12500. A crop or focal length of zero or less gives no answer
// instead of a meaningless number.
TEST(MergePanoRules, FocalInPixelsFromCropAndFocalLength) {
  struct Case {
    uint64_t w, h;
    float crop, mm;
    std::optional<double> px;
  } cases[] = {
      {6000, 4000, 1.5f, 50, 12500},   // 36 / 1.5 = 24 mm across the long side
      {4000, 6000, 1.0f, 36, 6000},    // portrait: the long side counts
      {6000, 4000, 0.0f, 50, std::nullopt},
      {6000, 4000, 1.5f, 0, std::nullopt},
      {6000, 4000, -1.0f, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = merge::focal_in_pixels(c.w, c.h, c.crop, c.mm);
    // This has to be an ASSERT: once both sides agree on having a value, *c.px below can be read
    // whenever got holds one.
    ASSERT_EQ(got.has_value(), c.px.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.px);
    }
  }
}

TEST(MergePanoRules, HalfFloatsRoundToNearestEven) {
  // 1 + 1/2048 lies halfway between the half floats 0x3C00 and 0x3C01 and goes to the even 0x3C00,
  // while 1 + 3/2048 lies between 0x3C01 and 0x3C02 and goes up to 0x3C02. 65504 is the largest
  // finite half, so 1e6 becomes infinity, 0x7C00. 6e-8 is just above 2^-24, the smallest
  // subnormal, and becomes 0x0001.
  const std::vector<Rgb> px{{1.0f, 0.5f, -2.0f}, {65504.0f, 1e6f, -1e6f}, {1.0f + 1.0f / 2048, 1.0f + 3.0f / 2048, 6e-8f}};
  const merge::PanoPhoto p = merge::to_half_rgb(px, 3, 1, 2.0f);
  EXPECT_EQ(p.width, 3u);
  EXPECT_EQ(p.white, 2.0f);
  const std::vector<uint16_t> want{0x3C00, 0x3800, 0xC000, 0x7BFF, 0x7C00, 0xFC00, 0x3C00, 0x3C02, 0x0001};
  EXPECT_EQ(p.pixels, want);
}

TEST(MergePanoFile, ViewsBecomeOneDngThatOurReaderOpens) {
  const auto photos = three_views();
  for (const bool crop : {true, false}) {
    auto progress = merge::MergeProgress::create();
    auto bytes = job::run(progress, false, [&] {
      return merge::merge_panorama(photos, panorama(crop), *progress, raw_adapter::merge_steps());
    });
    ASSERT_TRUE(bytes) << merge::error_key(bytes.error());
    EXPECT_EQ(progress->progress.load(), 1000u);
    auto back = read_linear_dng(*bytes, false, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(text_of(*back).substr(0, 20), "merge=pano\nframes=3\n");
    // Three views of about a radian less two overlaps of 0.38: about 2.2 radians at 450 pixels a radian.
    EXPECT_NEAR(double(back->meta.width) / kFocal, crop ? 2.1 : 2.2, 0.1);
    uint64_t black = 0;
    // Places that no view covers are stored as zero, so one zero green sample shows that the crop
    // kept an uncovered spot. Without the crop there must be some, since the joined views do not
    // fill their bounding rectangle.
    for (const auto& p : back->pixels) black += p[1] == 0;
    if (crop) {
      EXPECT_EQ(black, 0u);
    } else {
      EXPECT_GT(black, 0u);
    }
  }
}

TEST(MergePanoFile, BracketsAreMergedThenJoined) {
  const auto photos = two_brackets();
  auto progress = merge::MergeProgress::create();
  auto bytes = job::run(progress, false, [&] {
    return merge::merge_panorama(photos, pano_hdr(), *progress, raw_adapter::merge_steps());
  });
  ASSERT_TRUE(bytes) << merge::error_key(bytes.error());
  auto back = read_linear_dng(*bytes, false, true);
  ASSERT_TRUE(back);
  const std::string text = text_of(*back);
  // The frames line counts the input photos, 6, and not the 2 positions left after the brackets
  // are merged.
  ASSERT_EQ(text.substr(0, 24), "merge=pano-hdr\nframes=6\n") << text;
  // Each bracket clips at four times its middle exposure; equal positions keep gains near 1.
  const float clip = std::stof(text.substr(text.find("clip=") + 5));
  EXPECT_NEAR(clip, 4.0f, 0.2f);
  // The darkest photo, 1/400 s, records a quarter of the scene's level and so clips at 4. The
  // baseline exposure carries that range as log2(4) = 2 stops.
  EXPECT_NEAR(back->meta.baseline_ev, std::log2(clip), 1e-4f);

  const fs::path file = temp_dir() / "IMG_0001-HDR-Pano.dng";
  write_file(file, *bytes);
  std::string out;
  EXPECT_EQ(run("raw-identify -v " + file.string(), &out), 0) << out;
  EXPECT_NE(out.find("Camera: Kestrava Bench Camera"), std::string::npos) << out;
  // LibRaw's own developer decodes the pixels as well: a picture of the panorama's size comes out.
  const fs::path developed = file.string() + ".ppm";
  EXPECT_EQ(run("dcraw_emu -Z " + developed.string() + " " + file.string(), &out), 0) << out;
  std::error_code ec;
  EXPECT_GE(fs::file_size(developed, ec), uint64_t(back->meta.width * back->meta.height * 3)) << out;
  fs::remove(developed, ec);
  fs::remove(file);
}

// The wide case reaches from yaw -1.2 to 1.2 plus half a view at both ends, about 3.38 radians.
// That is more than the half turn a flat perspective picture can ever show. In bracket mode an
// unreadable photo must still be reported as K::Decode with its index, and not as a bracket error.
TEST(MergePanoFile, BadInputIsRefusedWithItsError) {
  const auto good = three_views();
  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'r', 'a', 'w'};
  struct Case {
    const char* name;
    std::vector<Bytes> photos;
    merge::PanoOptions options;
    K kind;
    merge::StitchError stitch = merge::StitchError::Overlap;
    uint16_t photo = 0;
  } cases[] = {
      {"one photo", {good[0]}, panorama(), K::TooFew},
      {"unrelated photos", {good[0], view({0.3, 0.01f, 7})}, panorama(), K::Stitch, merge::StitchError::Overlap},
      {"two cameras", {good[0], good[1], view({0.6, 0.01f, 0, "Other Camera"})}, panorama(), K::Cameras},
      {"not a raw", {good[0], text}, panorama(), K::Decode, {}, 1},
      {"unequal brackets", {view({0, 0.0025f}), view({0, 0.01f}), view({0, 0.04f}), view({0.6, 0.01f}),
                            view({0.6, 0.04f})}, pano_hdr(), K::Brackets},
      {"a bracket of two photos is one position", {view({0, 0.0025f}), view({0, 0.01f})}, pano_hdr(), K::Brackets},
      {"no metadata to find brackets by", {good[0], text}, pano_hdr(), K::Decode, {}, 1},
      {"too wide for the perspective",
       {view({-1.2, 0.01f}), view({-0.6, 0.01f}), view({0, 0.01f}), view({0.6, 0.01f}), view({1.2, 0.01f})},
       panorama(true, merge::PanoProjection::Perspective), K::Stitch, merge::StitchError::Wide},
  };
  for (const Case& c : cases) {
    auto progress = merge::MergeProgress::create();
    auto r = merge::merge_panorama(c.photos, c.options, *progress, raw_adapter::merge_steps());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    // The stitch reason has a meaning for K::Stitch alone. The other cases leave it at a default
    // that must not be compared.
    if (c.kind == K::Stitch) {
      EXPECT_EQ(r.error().stitch, c.stitch) << c.name;
    }
    // The index names the photo that failed to decode. An error about the set as a whole leaves it
    // at 0, so "two cameras" expects 0 although the third photo is the odd one.
    EXPECT_EQ(r.error().photo, c.photo) << c.name;
  }
}

TEST(MergePanoFile, AThirdPhotoOfAnotherSceneIsLeftOut) {
  // The stray photo stands second in the list, so the first and third must be matched directly and
  // not through their neighbour.
  const std::vector<Bytes> photos{view({-0.3, 0.01f}), view({0.2, 0.01f, 7}), view({0.3, 0.01f})};
  auto progress = merge::MergeProgress::create();
  auto bytes = merge::merge_panorama(photos, panorama(false), *progress, raw_adapter::merge_steps());
  ASSERT_TRUE(bytes) << merge::error_key(bytes.error());
  auto back = read_linear_dng(*bytes, false, true);
  ASSERT_TRUE(back);
  // Two views 0.6 radians apart: about 1.6 radians across.
  EXPECT_NEAR(double(back->meta.width) / kFocal, 1.6, 0.1);
}

TEST(MergePanoFile, ProgressIsSharedByThePhotosThenTheStitchAndNeverMovesBack) {
  const auto photos = three_views();
  auto progress = merge::MergeProgress::create();
  std::atomic<bool> done{false};
  std::vector<uint32_t> seen;
  std::thread watcher([&] {
    while (!done.load()) {
      const uint32_t v = progress->progress.load();
      if (v != job::NO_PROGRESS && (seen.empty() || seen.back() != v)) seen.push_back(v);
    }
  });
  auto bytes = job::run(progress, false, [&] {
    return merge::merge_panorama(photos, panorama(), *progress, raw_adapter::merge_steps());
  });
  done = true;
  // The watcher writes to seen without a lock, so the vector may be read here only after the join.
  watcher.join();
  ASSERT_TRUE(bytes);
  if (const uint32_t last = progress->progress.load(); seen.empty() || seen.back() != last) seen.push_back(last);
  // The photos share the first half of the scale: three photos end at 167, 333 and 500. The later
  // values belong to the stitch.
  const std::vector<uint32_t> stages{167, 333, 500, 568, 635, 680, 725, 905, 950, 1000};
  // The watcher polls and can miss a stage, so the values seen must be a subset of the stages and
  // not equal to them. std::includes needs sorted input, which is why the order is checked first.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) && std::includes(stages.begin(), stages.end(), seen.begin(), seen.end()))
      << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), 1000u);
}

TEST(MergePanoFile, AStopEndsCancelledWithNoBytes) {
  const auto photos = three_views();
  {
    auto progress = merge::MergeProgress::create();
    progress->cancel();
    auto r = merge::merge_panorama(photos, panorama(), *progress, raw_adapter::merge_steps());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, K::Cancelled);
  }
  // Stopped as each stage reports, from the photos to the blend.
  for (const uint32_t at : {333u, 568u, 635u, 680u, 725u}) {
    auto progress = merge::MergeProgress::create();
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      // Cancels once the stage has reported, even when the watcher first looks after a later stage did.
      while (!done.load())
        if (const uint32_t v = progress->progress.load(); v != job::NO_PROGRESS && v >= at) {
          progress->cancel();
          return;
        }
    });
    auto r = merge::merge_panorama(photos, panorama(), *progress, raw_adapter::merge_steps());
    // This also ends the stopper if the merge finishes before reaching the wanted stage; otherwise
    // the join below could wait forever.
    done = true;
    stopper.join();
    ASSERT_FALSE(r) << at;
    EXPECT_EQ(r.error().kind, K::Cancelled) << at;
  }
}

namespace {

struct NoGpu : gpu::Seam {
  // The optional holds a value, an empty list: the answer is that there are no adapters.
  std::optional<std::vector<gpu::Adapter>> adapters() override { return std::vector<gpu::Adapter>{}; }
};

}  // namespace

TEST(MergePanoFile, PhotosWhoseLensChangesNothingNeverAskForTheGpu) {
  // Never destroyed: the GPU layer may ask the seam until the process ends.
  static NoGpu& no_gpu = *new NoGpu();
  gpu::install_seam(&no_gpu);
  auto grey = [](double yaw) {
    View v{yaw, 0.01f};
    v.grey = true;
    return view(v);
  };
  auto progress = merge::MergeProgress::create();
  // The seam reports no adapters, so success here shows that views with three identical channels
  // are merged without a GPU correction.
  auto bytes = merge::merge_panorama(std::vector<Bytes>{grey(-0.6), grey(0.0), grey(0.6)}, panorama(), *progress,
                                     raw_adapter::merge_steps());
  ASSERT_TRUE(bytes) << merge::error_key(bytes.error());
  EXPECT_TRUE(read_linear_dng(*bytes, false, true));
  // Coloured views: the decode measures a fringe fit, so their correction is the GPU's, and without one they
  // cannot be merged.
  bytes = merge::merge_panorama(three_views(), panorama(), *progress, raw_adapter::merge_steps());
  gpu::install_seam(nullptr);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().kind, K::Camera);
}

TEST(MergePanoFile, ALensTheDatabaseKnowsIsCorrectedOnTheGpuAndWithoutOneRefused) {
  // A camera and lens of the lens database: the correction needs the GPU, and a photo it cannot correct is
  // refused as one that cannot be merged.
  auto canon = [](double yaw) {
    View v{yaw, 0.01f};
    v.make = "Canon";
    v.model = "Canon EOS 6D";
    v.lens = "Canon EF 16-35mm f/2.8L USM";
    v.focal_mm = 33.75f;  // 450 pixels across a 480-pixel full frame
    return view(v);
  };
  const std::vector<Bytes> photos{canon(-0.6), canon(0.0), canon(0.6)};
  static NoGpu& no_gpu = *new NoGpu();
  gpu::install_seam(&no_gpu);
  auto progress = merge::MergeProgress::create();
  auto r = merge::merge_panorama(photos, panorama(), *progress, raw_adapter::merge_steps());
  // The seam is shared by the whole process, so it is taken out before the first ASSERT, which
  // would leave the test on failure with the seam still installed.
  gpu::install_seam(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::Camera);
  EXPECT_EQ(r.error().photo, 0u);
}

TEST(MergePanoFile, TheCameraOfTheLensDatabaseGivesTheFocalLength) {
  // The camera is known (full frame), the lens is not: no correction, and 33.75 mm on 36 mm across 480 pixels
  // is the views' true 450 pixels.
  auto canon = [](double yaw) {
    View v{yaw, 0.01f};
    v.make = "Canon";
    v.model = "Canon EOS 6D";
    v.lens = "Kestrava Bench Lens";
    v.focal_mm = 33.75f;
    return view(v);
  };
  auto progress = merge::MergeProgress::create();
  auto bytes = merge::merge_panorama(std::vector<Bytes>{canon(-0.6), canon(0.0), canon(0.6)}, panorama(false),
                                     *progress, raw_adapter::merge_steps());
  ASSERT_TRUE(bytes) << merge::error_key(bytes.error());
  auto back = read_linear_dng(*bytes, false, true);
  ASSERT_TRUE(back);
  // The outer views are 1.2 radians apart and add half a view at both ends: 1.2 + 0.98 is about
  // 2.2.
  EXPECT_NEAR(double(back->meta.width) / kFocal, 2.2, 0.1);
}

namespace {

struct Folder {
  fs::path dir;
  std::vector<fs::path> photos;
  explicit Folder(const std::vector<Bytes>& files) {
    // The directory is named after the running test, so two Folders alive at once in one test
    // would share it, and the first to be destroyed would delete the other's files. Keep them in
    // separate scopes.
    dir = temp_dir() / ("pano-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    for (size_t i = 0; i < files.size(); ++i) {
      photos.push_back(dir / ("IMG_000" + std::to_string(i + 1) + ".dng"));
      write_file(photos.back(), files[i]);
    }
  }
  ~Folder() { fs::remove_all(dir); }
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

// The job holds paths and not the photos themselves, so the Folder must outlive the run: its
// destructor deletes the files.
merge::MergeJob job_for(const Folder& f, merge::MergeMode mode) {
  merge::MergeJob job;
  job.photos = f.photos;
  job.mode = mode;
  job.output = merge::output_path(f.photos[0], mode);
  job.progress = merge::MergeProgress::create();
  job.align = false;
  job.ghost = merge::GhostLevel::Off;
  return job;
}

}  // namespace

TEST(MergePanoJob, BothPanoramaModesWriteBesideTheFirstPhoto) {
  {
    Folder f(three_views());
    merge::MergeJob job = job_for(f, merge::MergeMode::Panorama);
    job.projection = merge::PanoProjection::Cylindrical;
    const auto a = merge::run_merge_job(job, raw_adapter::merge_steps());
    ASSERT_TRUE(a.ok) << a.key;
    EXPECT_EQ(a.path, f.dir / "IMG_0001-Pano.dng");
    auto back = read_linear_dng(read_file(a.path), false, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(text_of(*back).substr(0, 11), "merge=pano\n");
  }
  {
    Folder f(two_brackets());
    const auto a = merge::run_merge_job(job_for(f, merge::MergeMode::PanoramaHdr), raw_adapter::merge_steps());
    ASSERT_TRUE(a.ok) << a.key;
    EXPECT_EQ(a.path, f.dir / "IMG_0001-HDR-Pano.dng");
    auto back = read_linear_dng(read_file(a.path), false, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(text_of(*back).substr(0, 15), "merge=pano-hdr\n");
  }
}

TEST(MergePanoJob, FailuresAnswerTheirTextAndWriteNothing) {
  struct Case {
    const char* name;
    std::vector<Bytes> photos;
    merge::MergeMode mode;
    bool cancel;
    const char* key;
  } cases[] = {
      {"unrelated photos", {view({0, 0.01f}), view({0.3, 0.01f, 7})}, merge::MergeMode::Panorama, false,
       "merge.err.overlap"},
      {"no equal brackets", three_views(), merge::MergeMode::PanoramaHdr, false, "merge.err.brackets"},
      {"stopped", three_views(), merge::MergeMode::Panorama, true, "err.cancelled"},
  };
  for (const Case& c : cases) {
    Folder f(c.photos);
    merge::MergeJob job = job_for(f, c.mode);
    if (c.cancel) job.progress->cancel();
    const auto a = merge::run_merge_job(job, raw_adapter::merge_steps());
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.key, c.key) << c.name;
    // Counting all entries catches a leftover temporary file as well as an unwanted output.
    EXPECT_EQ(f.entries(), c.photos.size()) << c.name;
  }
}
