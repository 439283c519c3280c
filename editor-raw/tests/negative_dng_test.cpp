// The negative of a black-and-white development: a one-channel linear DNG of the gray before the tones, read
// back by our own reader, by LibRaw, exiftool and libvips, and reopened with its black-and-white settings.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "develop/raw_job.h"
#include "develop_gpu/limits.h"
#include "develop_gpu/mono_negative.h"
#include "io/raw_open.h"
#include "dngwrite.h"
#include "linear.h"
#include "raster/job.h"
#include "negative_dng.h"
#include "raw_test_support.h"

namespace fs = std::filesystem;
using namespace rawtest;

namespace {

constexpr uint64_t W = 700, H = 160;

// A linear RGB DNG in memory: the left half dark, the right half four times as bright, a warm tint.
Bytes photo_dng() {
  std::vector<float> px(W * H * 3);
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const float v = x < W / 2 ? 0.05f : 0.2f;
      px[(y * W + x) * 3 + 0] = v * 1.2f;
      px[(y * W + x) * 3 + 1] = v;
      px[(y * W + x) * 3 + 2] = v * 0.8f;
    }
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Bench Camera";
  d.lens = "50 mm";
  d.width = W;
  d.height = H;
  d.iso = 400;
  d.exposure_time = 0.01f;
  d.f_number = 5.6f;
  d.focal_length = 50;
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, px},
                                DngColour{{0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f},
                                          {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : Bytes{};
}

RawLayer bw_layer(const Bytes& file) {
  RawLayer raw;
  raw.name = "photo.dng";
  raw.source = std::make_shared<RawSource>(
      RawSource{"fp", std::nullopt, std::make_shared<const std::vector<uint8_t>>(file), true});
  raw.shot.camera = "Bench Camera";
  raw.shot.lens = "50 mm";
  raw.shot.iso = 400;
  raw.shot.shutter = 0.01f;
  raw.shot.aperture = 5.6f;
  raw.shot.focal = 50;
  raw.width = W;
  raw.height = H;
  Bw bw = Bw::of_kind(BwKind::Landscape);
  bw.toner = Toner::Selenium;
  bw.zones[3] = 0.25f;
  raw.develop.bw = bw;
  return raw;
}

struct Written {
  Result<void, FileError> result;
  fs::path path;
};

Written export_negative(const RawLayer& raw, const std::string& name,
                        std::span<const develop_gpu::HeldDecode> held = {}) {
  const fs::path path = temp_dir() / name;
  fs::remove(path);
  std::atomic<uint32_t> cancel{0};
  return {develop_gpu::write_monochrome_dng(raw, held, path, cancel, raw_adapter::negative_steps()), path};
}

// The written gray by our own reader.
std::optional<RawDecode> reread(const fs::path& path) {
  const Bytes b = read_file(path);
  return read_linear_dng(b, false, true);
}

// Whether a development can run here at all; the GPU tests skip without a device.
bool gpu_here() {
  static const bool ok = [] {
    const Written w = export_negative(bw_layer(photo_dng()), "probe.dng");
    if (!w.result) return w.result.error().kind != FileErrorKind::NoGpu;
    return true;
  }();
  return ok;
}

double mean_gray(const RawDecode& d, uint64_t x0, uint64_t x1) {
  double s = 0;
  for (uint64_t y = 0; y < d.meta.height; ++y)
    for (uint64_t x = x0; x < x1; ++x) s += d.pixels[y * d.meta.width + x][0];
  return s / double(d.meta.height * (x1 - x0));
}

}  // namespace

TEST(NegativeDng, OneChannelLinearFileWithItsSettingsAndExposure) {
  if (!gpu_here()) GTEST_SKIP() << "no GPU";
  RawLayer raw = bw_layer(photo_dng());
  raw.develop.exposure = 1.0f;
  const Written w = export_negative(raw, "negative.dng");
  ASSERT_TRUE(w.result) << w.result.error().message;

  auto d = reread(w.path);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->meta.mono);
  EXPECT_EQ(d->meta.width, W);
  EXPECT_EQ(d->meta.height, H);
  EXPECT_EQ(d->meta.model, "Bench Camera");
  EXPECT_NEAR(d->meta.baseline_ev, 1.5f, 1e-3f);  // log2(2) + 0.5
  const std::string priv(d->meta.private_text.begin(), d->meta.private_text.end());
  EXPECT_EQ(priv, "negative=bw\n" + raw.develop.bw->to_text());
  // The gray before the tones stays linear: four times the light gives about four times the gray.
  const double dark = mean_gray(*d, 4, W / 2 - 4), bright = mean_gray(*d, W / 2 + 4, W - 4);
  EXPECT_GT(dark, 0.0);
  EXPECT_NEAR(bright / dark, 4.0, 0.4);

  // Reopened in the program, the photo carries the black-and-white settings it was exported with.
  RawSource reopened{"fp2", std::nullopt, std::make_shared<const std::vector<uint8_t>>(read_file(w.path)), true};
  auto decoded = raw_decode_job_body(reopened, {2, 3}, raw_adapter::job_steps());
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(decoded->bw);
  EXPECT_EQ(*decoded->bw, *raw.develop.bw);
  // and the open gives its raw layer those settings to develop with.
  EXPECT_EQ(io::default_develop_for_raw(*decoded).bw, raw.develop.bw);
}

TEST(NegativeDng, ExposureIsDividedOutAndRecordedAsBaseline) {
  if (!gpu_here()) GTEST_SKIP() << "no GPU";
  struct Case {
    float exposure;
    float baseline;
  } cases[] = {{0.0f, 0.5f}, {2.0f, 2.5f}, {7.0f, 5.5f} /* clipping levels of 1: the limit is 5 stops */};
  std::optional<double> first;
  for (const Case& c : cases) {
    RawLayer raw = bw_layer(photo_dng());
    raw.develop.exposure = c.exposure;
    const Written w = export_negative(raw, "exposure.dng");
    ASSERT_TRUE(w.result) << w.result.error().message;
    auto d = reread(w.path);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->meta.baseline_ev, c.baseline, 1e-3f) << c.exposure;
    const double gray = mean_gray(*d, 4, W / 2 - 4);
    if (!first) first = gray;
    EXPECT_NEAR(gray, *first, *first * 0.02) << c.exposure;
  }
}

TEST(NegativeDng, PiecesGiveTheSameGrayAsOneFrame) {
  if (!gpu_here()) GTEST_SKIP() << "no GPU";
  RawLayer raw = bw_layer(photo_dng());
  raw.develop.defringe.purple.amount = 50;  // a margin of its own around every piece
  const Written whole = export_negative(raw, "whole.dng");
  ASSERT_TRUE(whole.result) << whole.result.error().message;
  Written cut{fail(FileError{}), {}};
  {
    // A frame wider than a texture of 660 with a margin of 27: two columns of pieces (542 and 158 wide), each
    // of two rows (108 and 52 high).
    develop_gpu::ScopedLimits small({W * 20, 660, std::nullopt});
    cut = export_negative(raw, "pieces.dng");
  }
  ASSERT_TRUE(cut.result) << cut.result.error().message;
  auto a = reread(whole.path), b = reread(cut.path);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->pixels.size(), b->pixels.size());
  double worst = 0;
  for (size_t i = 0; i < a->pixels.size(); ++i)
    worst = std::max(worst, std::fabs(double(a->pixels[i][0]) - double(b->pixels[i][0])) / std::max(1e-4, double(a->pixels[i][0])));
  EXPECT_LT(worst, 2e-3);
}

TEST(NegativeDng, OnlyMasksWithAFilterValueTakePartInTheGray) {
  if (!gpu_here()) GTEST_SKIP() << "no GPU";
  // A radial mask over the whole frame that brightens by a stop, with or without a filter value.
  auto masked = [](float filter) {
    rawmask::Mask m;
    rawmask::Part p;
    p.shape.tag = 1;
    p.shape.radial.center = {0.5f, 0.5f};
    p.shape.radial.radii = {4.0f, 4.0f};
    m.parts = {p};
    m.local.values[2] = 1.0f;
    m.local.values[14] = filter;
    return rawmask::Masks{std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m})};
  };
  auto gray_of = [](std::optional<rawmask::Masks> masks) {
    RawLayer raw = bw_layer(photo_dng());
    if (masks) raw.develop.masks = *masks;
    const Written w = export_negative(raw, "masked.dng");
    EXPECT_TRUE(w.result) << w.result.error().message;
    auto d = reread(w.path);
    return d ? mean_gray(*d, 4, W / 2 - 4) : -1.0;
  };
  const double plain = gray_of(std::nullopt);
  EXPECT_NEAR(gray_of(masked(0.0f)), plain, plain * 1e-3) << "no filter value: the mask is left out";
  EXPECT_NEAR(gray_of(masked(0.001f)), plain * 2, plain * 0.2) << "with a filter value it takes part with its exposure";
}

TEST(NegativeDng, RefusalsAndFailuresWriteNothing) {
  const Bytes file = photo_dng();
  struct Case {
    const char* name;
    std::function<void(RawLayer&)> change;
    std::string message;
    FileErrorKind kind;
    bool needs_gpu;
  } cases[] = {
      {"colour", [](RawLayer& r) { r.develop.bw.reset(); }, "not in black and white", FileErrorKind::RawDevelop, false},
      {"scan", [](RawLayer& r) { r.develop.scan = true; }, "a film scan", FileErrorKind::RawDevelop, false},
      {"source gone",
       [](RawLayer& r) {
         r.source = std::make_shared<RawSource>(RawSource{"fp", (temp_dir() / "gone.dng").string(), nullptr, true});
       },
       "", FileErrorKind::RawDevelop, false},
      {"source changed since it was opened",
       [](RawLayer& r) {
         const fs::path changed = temp_dir() / "changed.dng";
         write_file(changed, photo_dng());
         // Its fingerprint was taken of other bytes.
         r.source = std::make_shared<RawSource>(RawSource{"12 0123456789abcdef", changed.string(), nullptr, true});
       },
       "", FileErrorKind::RawDevelop, false},
      {"not a photo",
       [](RawLayer& r) {
         r.source = std::make_shared<RawSource>(
             RawSource{"fp", std::nullopt, std::make_shared<const std::vector<uint8_t>>(Bytes(300, 7)), true});
       },
       "", FileErrorKind::RawDevelop, false},
      {"too wide", [](RawLayer&) {}, "GPU: TooLarge", FileErrorKind::GpuTooLarge, true},
  };
  for (const Case& c : cases) {
    if (c.needs_gpu && !gpu_here()) continue;
    RawLayer raw = bw_layer(file);
    c.change(raw);
    std::optional<develop_gpu::ScopedLimits> narrow;
    // Wider than a texture, and too narrow a texture for a piece of 512 columns: no plan.
    if (c.needs_gpu) narrow.emplace(develop_gpu::Limits{develop_gpu::SINGLE_FRAME_PIXELS, 80, std::nullopt});
    const Written w = export_negative(raw, std::string(c.name) + ".dng");
    ASSERT_FALSE(w.result) << c.name;
    if (!c.message.empty()) EXPECT_EQ(w.result.error().message, c.message) << c.name;
    else EXPECT_EQ(w.result.error().message.rfind("LibRaw ", 0), 0u) << c.name << ": " << w.result.error().message;
    EXPECT_EQ(w.result.error().kind, c.kind) << c.name;
    EXPECT_FALSE(fs::exists(w.path)) << c.name;
  }
}

TEST(NegativeDng, ACancelWritesNothingAndKeepsTheFileThere) {
  if (!gpu_here()) GTEST_SKIP() << "no GPU";
  const fs::path path = temp_dir() / "kept.dng";
  write_file(path, Bytes{'o', 'l', 'd'});
  std::atomic<uint32_t> cancel{1};
  auto r = develop_gpu::write_monochrome_dng(bw_layer(photo_dng()), {}, path, cancel, raw_adapter::negative_steps());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cancelled");
  EXPECT_EQ(r.error().kind, FileErrorKind::Cancelled);
  EXPECT_EQ(read_file(path), (Bytes{'o', 'l', 'd'}));

  // A stopped operation: its job, which the pool's threads carry, ends the development before any read back.
  std::atomic<uint32_t> go{0};
  auto job = Job::create();
  job->cancel();
  auto stopped = job::run(job, false, [&] {
    return develop_gpu::write_monochrome_dng(bw_layer(photo_dng()), {}, path, go, raw_adapter::negative_steps());
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, FileErrorKind::Cancelled) << stopped.error().message;
  EXPECT_EQ(read_file(path), (Bytes{'o', 'l', 'd'}));
}

TEST(NegativeDng, AHeldDecodeOfTheSourceIsUsedWithoutReadingIt) {
  if (!gpu_here()) GTEST_SKIP() << "no GPU";
  RawLayer raw = bw_layer(photo_dng());
  auto decoded = raw_decode_job_body(*raw.source, {2, 3}, raw_adapter::job_steps());
  ASSERT_TRUE(decoded);
  // The source's bytes are gone: only the held decode can serve.
  auto gone = std::make_shared<RawSource>(RawSource{"fp", (temp_dir() / "gone.dng").string(), nullptr, true});
  raw.source = gone;
  const develop_gpu::HeldDecode held[] = {{gone, decoded}};
  const Written w = export_negative(raw, "held.dng", held);
  ASSERT_TRUE(w.result) << w.result.error().message;
  // Another source's decode is not taken.
  auto other = std::make_shared<RawSource>(*gone);
  const develop_gpu::HeldDecode elsewhere[] = {{other, decoded}};
  EXPECT_FALSE(export_negative(raw, "elsewhere.dng", elsewhere).result);
}

TEST(NegativeDng, LibRawAndExiftoolReadTheNegative) {
  if (!gpu_here()) GTEST_SKIP() << "no GPU";
  RawLayer raw = bw_layer(photo_dng());
  raw.develop.exposure = 1.0f;
  const Written w = export_negative(raw, "tools.dng");
  ASSERT_TRUE(w.result) << w.result.error().message;
  std::string out;
  ASSERT_EQ(run("exiftool -validate -warning -a " + w.path.string(), &out), 0) << out;
  EXPECT_NE(out.find("Validate                        : OK"), std::string::npos) << out;
  ASSERT_EQ(run("exiftool -a -s " + w.path.string(), &out), 0) << out;
  for (const char* want : {"PhotometricInterpretation       : Linear Raw", "SamplesPerPixel                 : 1",
                           "BaselineExposure                : 1.5", "Make                            : Kestrava",
                           "Model                           : Bench Camera", "Software                        : Kestrava 1.2.2",
                           "ISO                             : 400", "PreviewImage"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  // The private data: the product name, a zero byte, then the settings.
  ASSERT_EQ(run("exiftool -b -DNGPrivateData " + w.path.string(), &out), 0) << out;
  EXPECT_EQ(out, std::string("Kestrava\0negative=bw\n", 21) + raw.develop.bw->to_text());

  // LibRaw opens it as a one-colour raw of the full size with its baseline exposure. (This system's LibRaw is
  // built without zlib: it cannot unpack deflate tiles of any linear DNG, so only its identify step is asked.)
  ASSERT_EQ(run("raw-identify -v " + w.path.string(), &out), 0) << out;
  for (const char* want : {"Image size:   700 x 160", "Raw colors: 1", "Baseline exposure: 1.500", "ISO speed: 400"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  for (const char* bad : {"Cannot", "rror", "nsupported"}) EXPECT_EQ(out.find(bad), std::string::npos) << out;

  // libvips finds the thumbnail first and the JPEG preview of the whole photo as the second sub-image; the
  // preview shows the photo developed: its right half brighter than its left.
  ASSERT_EQ(run("vipsheader " + w.path.string(), &out), 0) << out;
  EXPECT_NE(out.find("256x59 uchar, 3 bands"), std::string::npos) << out;
  const std::string preview = "'" + w.path.string() + "[subifd=1]'";
  ASSERT_EQ(run("vipsheader " + preview, &out), 0) << out;
  EXPECT_NE(out.find("700x160 uchar, 3 bands"), std::string::npos) << out;
  std::string left, right;
  ASSERT_EQ(run("vips getpoint " + preview + " 100 80", &left), 0) << left;
  ASSERT_EQ(run("vips getpoint " + preview + " 600 80", &right), 0) << right;
  EXPECT_LT(std::stod(left.substr(left.rfind('\n', left.size() - 2) + 1)),
            std::stod(right.substr(right.rfind('\n', right.size() - 2) + 1)));
}
