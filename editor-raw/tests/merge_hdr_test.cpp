// The HDR merge from files to a DNG: brackets of a known scene written as linear DNGs by our writer, merged,
// and the result read back by our reader, by LibRaw's identification and by exiftool; and the refusals of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "gpu/seam.h"
#include "linear.h"
#include "merge/hdr_entry.h"
#include "merge/merge_job.h"
#include "bracket_dng.h"
#include "merge_dng.h"
#include "raw_test_support.h"

namespace fs = std::filesystem;
using namespace rawtest;
using K = merge::MergeError::Kind;

namespace {

constexpr uint64_t W = 256, H = 192;

// Radiance over about 14 stops in 16-pixel blocks, with a clipped sun in the top-left corner.
float radiance(uint64_t x, uint64_t y) {
  if (x < 24 && y < 24) return 4096.0f;
  uint64_t b = (x / 16) * 0x9E3779B97F4A7C15ull ^ ((y / 16) + 0x632BE59BD9B4E019ull);
  b = (b ^ (b >> 31)) * 0xBF58476D1CE4E5B9ull;
  b ^= b >> 29;
  return std::exp2(-7.0f + 14.0f * float(b % 1000) / 999.0f + 0.2f * std::sin(float(x) * 0.9f));
}

struct Shot {
  float shutter = 0.01f;
  std::string model = "Bench Camera";
  bool colour = true;
};

// One bracket: the radiance times shutter x 6.25 (1/100 s gives 1/16), clipped at full scale.
Bytes bracket(const Shot& s) {
  std::vector<float> px(W * H * 3);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const float v = std::min(1.0f, radiance(x, y) * s.shutter * 6.25f);
      px[(y * W + x) * 3 + 0] = px[(y * W + x) * 3 + 1] = px[(y * W + x) * 3 + 2] = v;
    }
  return bracket_dng(W, H, px, {.shutter = s.shutter, .model = s.model, .colour = s.colour, .lens = "50 mm", .focal_mm = 50});
}

std::vector<Bytes> three_brackets() { return {bracket({0.0025f}), bracket({0.01f}), bracket({0.04f})}; }

}  // namespace

TEST(MergeHdrFile, BracketsBecomeOneDngThatEveryReaderOpens) {
  const auto photos = three_brackets();
  auto progress = merge::MergeProgress::create();
  auto bytes = merge::merge_hdr(photos, true, merge::GhostLevel::Medium, *progress, raw_adapter::merge_steps());
  ASSERT_TRUE(bytes) << merge::error_key(bytes.error()) << " " << bytes.error().text;
  EXPECT_EQ(progress->progress.load(), 1000u);

  auto back = read_linear_dng(*bytes, false, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->meta.width, W);
  EXPECT_EQ(back->meta.height, H);
  EXPECT_EQ(std::string(back->meta.private_text.begin(), back->meta.private_text.end()),
            "merge=hdr\nframes=3\nclip=4\n");
  EXPECT_NEAR(back->meta.baseline_ev, 2.0f, 1e-4f);
  // Against the scene: stored value x 2^baseline / radiance is one constant over the brackets' range.
  const float scale = back->pixels[100 * W + 100][1] * 4.0f / radiance(100, 100);
  double worst = 0;
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const float l = radiance(x, y);
      if (l < std::exp2(-6.0f) || l > 60.0f) continue;  // the darkest photo clips at 64
      const double e = std::abs(std::log2(back->pixels[y * W + x][1] * 4.0f / (l * scale)));
      worst = std::max(worst, e);
    }
  EXPECT_LT(worst, 0.02) << "stops";
  // The sun, clipped in every photo, sits at the darkest photo's full scale: 1 in the file.
  EXPECT_NEAR(back->pixels[5 * W + 5][0], 1.0f, 1e-3f);

  const fs::path dir = temp_dir();
  const fs::path file = dir / "IMG_0001-HDR.dng";
  write_file(file, *bytes);
  std::string out;
  EXPECT_EQ(run("exiftool -a -G1 -Make -Model -ColorMatrix1 -AsShotNeutral -BaselineExposure -ExposureTime "
                "-PreviewImageLength -ThumbnailLength -SubfileType " + file.string(), &out), 0) << out;
  for (const char* want : {"Kestrava", "Bench Camera", "0.4124 0.3576 0.1805", "1 1 1", "Baseline Exposure               : 2",
                           "Reduced-resolution image"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  EXPECT_NE(std::string(bytes->begin(), bytes->end()).find(std::string("Kestrava\0merge=hdr\nframes=3\n", 28)),
            std::string::npos);
  // LibRaw opens it (this system's LibRaw is built without zlib, so it cannot unpack deflated tiles: its
  // identification is what it can check).
  EXPECT_EQ(run("raw-identify -v " + file.string(), &out), 0) << out;
  for (const char* want : {"DNG Version: 1.4.0.0", "Image size:   256 x 192", "Camera: Kestrava Bench Camera"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  fs::remove_all(dir);
}

TEST(MergeHdrFile, BadInputIsRefusedWithItsError) {
  const auto good = three_brackets();
  const Bytes truncated(good[1].begin(), good[1].begin() + 200);
  const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'r', 'a', 'w'};
  struct Case {
    const char* name;
    std::vector<Bytes> photos;
    K kind;
    uint16_t photo;
  } cases[] = {
      {"one photo", {good[0]}, K::TooFew, 0},
      {"two cameras", {good[0], good[1], bracket({0.04f, "Other Camera"})}, K::Cameras, 0},
      {"truncated", {good[0], truncated}, K::Decode, 1},
      {"not a raw", {text, good[0]}, K::Decode, 0},
  };
  for (const Case& c : cases) {
    auto progress = merge::MergeProgress::create();
    auto r = merge::merge_hdr(c.photos, false, merge::GhostLevel::Off, *progress, raw_adapter::merge_steps());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(r.error().photo, c.photo) << c.name;
  }
}

TEST(MergeHdrFile, StopEndsCancelledAndTooLargeAListIsRefused) {
  const auto photos = three_brackets();
  auto progress = merge::MergeProgress::create();
  progress->cancel();
  auto r = merge::merge_hdr(photos, true, merge::GhostLevel::Medium, *progress, raw_adapter::merge_steps());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::Cancelled);
  EXPECT_EQ(progress->progress.load(), job::NO_PROGRESS);

  // Three frames, the output and the ghost maps of 256 x 192: about 4.6 MB; assume 4 MB.
  merge::testing::assume_memory(4'000'000);
  auto fresh = merge::MergeProgress::create();
  r = merge::merge_hdr(photos, true, merge::GhostLevel::Medium, *fresh, raw_adapter::merge_steps());
  merge::testing::assume_memory(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::Memory);

  // Stopped while the second photo is being decoded: that decode ends, and no further photo is decoded.
  auto during = merge::MergeProgress::create();
  merge::DngSteps steps = raw_adapter::merge_steps();
  const auto decode = steps.decoders.decode;
  int decodes = 0;
  steps.decoders.decode = [&](const std::vector<uint8_t>& file, DecodeKind kind, bool half,
                              const std::atomic<uint32_t>* cancel) {
    if (++decodes == 2) during->cancel();
    return decode(file, kind, half, cancel);
  };
  r = merge::merge_hdr(photos, true, merge::GhostLevel::Medium, *during, steps);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, K::Cancelled);
  EXPECT_EQ(decodes, 2);
  EXPECT_LT(during->progress.load(), 400u) << "stopped before the exposures were merged";
}

namespace {

struct Folder {
  fs::path dir;
  std::vector<fs::path> photos;
  explicit Folder(const std::vector<Bytes>& files) {
    dir = temp_dir() / ("merge-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    for (size_t i = 0; i < files.size(); ++i) {
      photos.push_back(dir / ("IMG_000" + std::to_string(i + 1) + ".dng"));
      write_file(photos.back(), files[i]);
    }
  }
  ~Folder() {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

merge::MergeJob job_for(const Folder& f) {
  merge::MergeJob job;
  job.photos = f.photos;
  job.output = merge::output_path(f.photos[0], merge::MergeMode::Hdr);
  job.progress = merge::MergeProgress::create();
  return job;
}

}  // namespace

TEST(MergeJobFile, WritesBesideTheFirstPhotoWithoutReplacingAnything) {
  Folder f(three_brackets());
  merge::MergeJob job = job_for(f);
  // A file takes the chosen name after it was chosen: the merge takes the next free number.
  write_file(job.output, Bytes{'k', 'e', 'e', 'p'});
  const auto answer = merge::run_merge_job(job, raw_adapter::merge_steps());
  ASSERT_TRUE(answer.ok) << answer.key;
  EXPECT_EQ(answer.path, f.dir / "IMG_0001-HDR-2.dng");
  EXPECT_EQ(read_file(job.output), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(read_linear_dng(read_file(answer.path), false, true));
  EXPECT_EQ(f.entries(), (std::vector<std::string>{"IMG_0001-HDR-2.dng", "IMG_0001-HDR.dng", "IMG_0001.dng",
                                                   "IMG_0002.dng", "IMG_0003.dng"}));  // no temporary file left
}

TEST(MergeJobFile, FailuresAnswerTheirTextAndLeaveNoFile) {
  {
    Folder f(three_brackets());
    merge::MergeJob job = job_for(f);
    job.photos.insert(job.photos.begin() + 1, f.dir / "missing.dng");
    const auto a = merge::run_merge_job(job, raw_adapter::merge_steps());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.key, "merge.err.read");
    ASSERT_EQ(a.args.size(), 2u);
    EXPECT_EQ(a.args[0], (f.dir / "missing.dng").string());
    EXPECT_EQ(f.entries().size(), 3u);
  }
  {
    const Bytes whole = bracket({0.04f});
    Folder f({bracket({0.01f}), Bytes(whole.begin(), whole.begin() + 300)});
    const auto a = merge::run_merge_job(job_for(f), raw_adapter::merge_steps());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.key, "merge.err.decode");  // named, the decoder's words kept out
    EXPECT_EQ(a.args, (std::vector<std::string>{"IMG_0002.dng"}));
  }
  if (::geteuid() != 0) {
    Folder f(three_brackets());
    fs::permissions(f.dir, fs::perms::owner_read | fs::perms::owner_exec);
    const auto a = merge::run_merge_job(job_for(f), raw_adapter::merge_steps());
    fs::permissions(f.dir, fs::perms::owner_all);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.key, "merge.err.write");
    EXPECT_EQ(f.entries().size(), 3u);
  }
  {
    Folder f(three_brackets());
    merge::MergeJob job = job_for(f);
    job.progress->cancel();
    const auto a = merge::run_merge_job(job, raw_adapter::merge_steps());
    EXPECT_EQ(a.key, "err.cancelled");
    EXPECT_EQ(f.entries().size(), 3u);
  }
  {
    Folder f(three_brackets());
    merge::testing::assume_memory(1000);  // less than the files themselves
    const auto a = merge::run_merge_job(job_for(f), raw_adapter::merge_steps());
    merge::testing::assume_memory(std::nullopt);
    EXPECT_EQ(a.key, "merge.err.memory");
  }
}

namespace {

struct NoGpu : gpu::Seam {
  std::optional<std::vector<gpu::Adapter>> adapters() override { return std::vector<gpu::Adapter>{}; }
};

}  // namespace

TEST(MergeHdrFile, WithoutAGpuTheDngHasNoPreviewsAndTheMergeIsDone) {
  // Never destroyed: the GPU layer may ask the seam until the process ends.
  static NoGpu& no_gpu = *new NoGpu();
  gpu::install_seam(&no_gpu);
  auto progress = merge::MergeProgress::create();
  auto bytes = merge::merge_hdr(three_brackets(), false, merge::GhostLevel::Off, *progress, raw_adapter::merge_steps());
  gpu::install_seam(nullptr);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(read_linear_dng(*bytes, false, true));
  const fs::path file = temp_dir() / "no-previews.dng";
  write_file(file, *bytes);
  std::string out;
  EXPECT_EQ(run("exiftool -a -SubfileType " + file.string(), &out), 0) << out;
  EXPECT_EQ(out.find("Reduced-resolution"), std::string::npos) << out;
  fs::remove(file);
}

TEST(MergeHdrFile, ProgressStartsAtNoneAndNeverMovesBack) {
  const auto photos = three_brackets();
  auto progress = merge::MergeProgress::create();
  EXPECT_EQ(progress->progress.load(), job::NO_PROGRESS);
  std::atomic<bool> done{false};
  std::vector<uint32_t> seen;
  std::thread watcher([&] {
    while (!done.load()) {
      const uint32_t v = progress->progress.load();
      if (v != job::NO_PROGRESS && (seen.empty() || seen.back() != v)) seen.push_back(v);
      std::this_thread::yield();
    }
  });
  auto bytes = job::run(progress, false, [&] {
    return merge::merge_hdr(photos, true, merge::GhostLevel::Medium, *progress, raw_adapter::merge_steps());
  });
  done = true;
  watcher.join();
  // The watcher may stop before it sees the last value on a busy machine: the value left is the last one.
  if (const uint32_t last = progress->progress.load(); seen.empty() || seen.back() != last) seen.push_back(last);
  ASSERT_TRUE(bytes);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), 1000u);
  for (uint32_t v : seen) EXPECT_LE(v, 1000u);
}

TEST(MergeHdrFile, GreyHighlightsClippedInEveryPhotoStayGreyWithTheCamerasNeutral) {
  // A grey ramp from 2^-4 to 2^12 seen by a camera whose green is 2.6 times as sensitive as its red: green clips
  // first, so where the darkest photo clipped only green a merge that kept its channels apart would show magenta.
  constexpr uint64_t RW = 256, RH = 16;
  const std::array<float, 3> neutral{0.3885f, 1.0f, 0.7207f};
  auto photo = [&](float shutter) {
    std::vector<float> px(RW * RH * 3);
    for (uint64_t y = 0; y < RH; ++y)
      for (uint64_t x = 0; x < RW; ++x)
        for (int c = 0; c < 3; ++c)
          px[(y * RW + x) * 3 + c] = std::min(1.0f, std::exp2(-4.0f + 16.0f * float(x) / float(RW)) * neutral[c] *
                                                        shutter * 6.25f);
    return bracket_dng(RW, RH, px, {.shutter = shutter, .neutral = neutral});
  };
  auto progress = merge::MergeProgress::create();
  const std::vector<Bytes> photos{photo(0.0025f), photo(0.01f), photo(0.04f)};
  auto bytes = merge::merge_hdr(photos, false, merge::GhostLevel::Off, *progress,
                                raw_adapter::merge_steps());
  ASSERT_TRUE(bytes) << merge::error_key(bytes.error());
  auto merged = merge::decode_photo(*bytes, 0, raw_adapter::job_steps());
  ASSERT_TRUE(merged);
  const LinearImage image = LinearImage::of(*merged->raw, false);
  const LinearImage::Rows rows = image.rows_f32(0, image.height);
  const auto px = rows.pixels();
  ASSERT_EQ(px.size(), RW * RH);
  // The darkest photo clips green from 2^6 and every channel from 2^7.4: across and beyond, the balanced colour
  // stays grey, and brightness never falls as the radiance rises.
  double worst = 0;
  float previous = 0;
  for (uint64_t x = 0; x < RW; ++x) {
    const auto& p = px[8 * RW + x];
    const float hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    ASSERT_GT(lo, 0.0f) << x;
    worst = std::max(worst, double(hi / lo));
    EXPECT_GE(p[1], previous * 0.999f) << x;
    previous = p[1];
  }
  EXPECT_LT(worst, 1.03) << "largest channel over smallest";
}
