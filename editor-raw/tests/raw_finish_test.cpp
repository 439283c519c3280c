/*
 * Checks how a raw decode is finished for developing: merge text, raised highlights, 16-bit
 * packing, colour description, black-and-white settings and the log line. Many of the tests build
 * a small decode by hand, alter its metadata, pass it through the finishing step and then look at
 * the pixel variant and the white levels that come out. Two others start from generated DNG files,
 * one read by the linear reader and one decoded through the bridge. The last test runs the whole
 * job from a file on disk. Generated files are cached by name across tests, and the captured log
 * is shared state that has to be restarted before each check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "base/core_log.h"
#include "develop/sidecar.h"
#include "linear.h"
#include "raw_followup_adapter.h"
#include "raw_log_capture.h"
#include "raw_test_support.h"
#include "synthetic_dng.h"

namespace {

using rawtest::Bytes;

using rawtest::capture_log;
using rawtest::logged;

// The cache key is the name alone, so a second call with the same name and other arguments gets
// the first file's bytes. Give each set of arguments its own name. The returned reference stays
// valid because std::map does not move its elements when others are added.
const Bytes& make_dng(const std::string& args, const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, Bytes> made;
  // Held while the file is made as well, so two threads asking for one name cannot both write the
  // same path.
  std::lock_guard<std::mutex> g(lock);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  auto path = rawtest::temp_dir() / name;
  std::string out;
  if (synthetic_dng::write(args, path, &out) != 0) ADD_FAILURE() << "make_dng failed: " << out;
  return made[name] = rawtest::read_file(path);
}

// A decode of a colour camera with DNG-like colour: pixels given, 4 x 4 unless said otherwise.
RawDecode synthetic_decode(std::vector<std::array<float, 3>> px, uint64_t w, uint64_t h) {
  // The pixel count is not compared with w times h. The short decode test relies on this to pass 3
  // pixels for a 4 x 4 frame.
  RawDecode d;
  d.meta.make = "Synthetic";
  d.meta.model = "DSLR";
  d.meta.width = w;
  d.meta.height = h;
  // Red and blue multipliers above green give the channels different clipping levels, so a test
  // can tell a per-channel white from a single shared one.
  d.meta.applied_mul = d.meta.as_shot_mul = d.meta.daylight_mul = {2.0f, 1.0f, 1.5f};
  DngColourData c;
  c.colour_matrix1 = {{{0.4716f, 0.0603f, -0.0830f}, {-0.7798f, 1.5474f, 0.2480f}, {-0.1496f, 0.1937f, 0.6651f}}};
  c.calibration1 = c.calibration2 = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  c.illuminant1 = 21;
  d.meta.dng_colour = c;
  d.meta.camera_space = true;
  d.pixels.assign(px.begin(), px.end());
  return d;
}

// Taken once when the program loads and shared by all calls, so times measured from it include
// earlier tests. The log checks therefore match the wording and never a duration.
const auto START = std::chrono::steady_clock::now();

// An empty file span is accepted and is what the hand-made decodes pass. With quiet off one log
// line is written; with analyse on the result also carries blur and noise.
FinishedDecode finish(RawDecode d, std::span<const uint8_t> file, bool quiet, uint32_t demosaic, uint32_t quality,
                      bool analyse) {
  return finish_raw_decode(raw_adapter::followup_input(std::move(d)), file, quiet, demosaic, quality, analyse, START);
}
RawDecode synthetic(std::vector<std::array<float, 3>> px, uint64_t w, uint64_t h) { return synthetic_decode(std::move(px), w, h); }

TEST(RawFinish, MergeTextRules) {
  struct Case {
    const char* text;
    float clip;  // 0: none
    bool pano;
  } cases[] = {
      {"merge=hdr\nclip=8\n", 8.0f, false},
      {"merge=pano\r\nclip=0.5\r\n", 0.0f, true},
      {"merge=hdr\nclip=1e6\n", 0.0f, false},
      {"clip=4\n", 0.0f, false},
      {"merge=pano-hdr\nclip= 2.5 \nclip=3\n", 2.5f, true},
      {"merge=hdr\nclip=abc\nclip=3\n", 0.0f, false},
      {"merge=hdrx\n\xFF\nclip=2\n", 0.0f, false},  // not UTF-8
  };
  // The first clip line decides: "clip= 2.5 " is trimmed and wins over a later 3, while "clip=abc"
  // gives none even though 3 follows. A clip without a merge line, one of 0.5 or one of 1e6 is
  // dropped too, yet a dropped clip leaves the panorama flag standing.
  for (const Case& c : cases) {
    const std::string t = c.text;
    const MergeText m = read_merge_text(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
    EXPECT_EQ(m.clip.value_or(0.0f), c.clip) << c.text;
    EXPECT_EQ(m.panorama, c.pano) << c.text;
  }
}

TEST(RawFinish, MergeClipScalesSamplesWhiteAndBaseline) {
  RawDecode d = synthetic(std::vector<std::array<float, 3>>(16, {0.1f, 0.1f, 0.1f}), 4, 4);
  const std::string text = "merge=hdr\nclip=8\n";
  d.meta.private_text.assign(text.begin(), text.end());
  d.meta.baseline_ev = 1.5f;
  FinishedDecode f = finish(std::move(d), {}, true, 1, 3, true);
  // The baseline of 1.5 stops is cleared, while the samples take the merge's clip as a factor: 0.1
  // times 8 is 0.8.
  EXPECT_EQ(f.shot.baseline_ev, 0.0f);
  EXPECT_FALSE(f.raw->panorama);
  const auto& px = std::get<LinearPixelsF32>(f.raw->pixels).pixels;
  EXPECT_FLOAT_EQ(px[0][0], 0.8f);
  EXPECT_FLOAT_EQ(f.raw->white[0], 16.0f);  // multiplier 1 over the smallest 0.5, times 8
  EXPECT_FLOAT_EQ(f.raw->white[1], 8.0f);
  EXPECT_FALSE(f.raw->bw);
  EXPECT_TRUE(f.raw->blur && f.raw->noise);
}

TEST(RawFinish, NothingNearWhiteStaysBitIdentical) {
  std::vector<std::array<float, 3>> px;
  // Green climbs highest, to 0.2 + 0.0001 * 4095 = 0.6095, well under its white of 1, so highlight
  // reconstruction has nothing to touch.
  for (int i = 0; i < 64 * 64; ++i) px.push_back({0.3f * (i % 7) / 7.0f, 0.2f + 0.0001f * i, 0.4f});
  const auto before = px;
  FinishedDecode f = finish(synthetic(px, 64, 64), {}, true, 2, 3, false);
  const auto& after = std::get<LinearPixelsF32>(f.raw->pixels).pixels;
  EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin(), before.end()));
  EXPECT_TRUE(f.raw->ca.is_identity());
  EXPECT_FALSE(f.raw->blur);
  EXPECT_FALSE(f.raw->noise);
  ASSERT_TRUE(f.raw->camera_color);
  // Only the first colour matrix and its illuminant are filled in by the synthetic decode, hence a
  // single calibration.
  EXPECT_EQ(f.raw->camera_color->calibrations.size(), 1u);
}

TEST(RawFinish, PackingIntoSixteenBits) {
  const float s = 1.0f / 65535.0f;
  // Fifteen plain pixels plus the given one fill the 4 x 4 frame. The bridge statistics with their
  // scale are what make packing possible; the decodes without them stay in floats.
  auto run = [&](std::array<float, 3> extra) {
    RawDecode d = synthetic(std::vector<std::array<float, 3>>(15, {100 * s, 200 * s, 300 * s}), 4, 4);
    d.pixels.push_back(extra);
    d.bridge_stats = BridgeStats{};
    d.bridge_stats->scale = s;
    return finish(std::move(d), {}, true, 2, 3, false);
  };
  // At a scale of 1/65535 the codes reach 1.0, so 0.5 fits and the scale is kept.
  FinishedDecode fit = run({0.5f, 0.5f, 0.5f});
  ASSERT_TRUE(std::holds_alternative<LinearPixelsU16>(fit.raw->pixels));
  EXPECT_EQ(std::get<LinearPixelsU16>(fit.raw->pixels).scale, s);
  // 3.0 lies beyond the 1.0 that the old scale can hold, so the scale grows to 3/65535 and the
  // peak lands on the top code, 65535.
  FinishedDecode over = run({0.4f, 0.4f, 3.0f});
  ASSERT_TRUE(std::holds_alternative<LinearPixelsU16>(over.raw->pixels));
  const auto& u = std::get<LinearPixelsU16>(over.raw->pixels);
  EXPECT_FLOAT_EQ(u.scale, 3.0f / 65535.0f);
  EXPECT_EQ(u.pixels[15][2], 65535);
  // Unsigned codes cannot hold a value below zero, so a single negative sample keeps the whole
  // image in floats.
  FinishedDecode neg = run({-0.001f, 0.1f, 0.1f});
  EXPECT_TRUE(std::holds_alternative<LinearPixelsF32>(neg.raw->pixels));
}

TEST(RawFinish, WithoutColourDescription) {
  RawDecode d = synthetic(std::vector<std::array<float, 3>>(16, {0.25f, 0.5f, 0.125f}), 4, 4);
  d.meta.dng_colour.reset();
  d.meta.camera_space = false;  // LibRaw gave sRGB
  FinishedDecode f = finish(std::move(d), {}, true, 2, 3, false);
  EXPECT_FALSE(f.raw->camera_color);
  EXPECT_EQ(f.raw->white, (std::array<float, 3>{1, 1, 1}));
  const auto& px = std::get<LinearPixelsF32>(f.raw->pixels).pixels;
  // With no camera matrix the pixels are taken as sRGB and converted to ProPhoto at once, so the
  // expected value is one matrix product.
  const auto m = color::space_to_space_matrix(Space::Srgb, Space::ProPhoto);
  const auto want = color::mul(m, {0.25f, 0.5f, 0.125f});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[0][c], want[c], 1e-6);
}

TEST(RawFinish, MonochromeDngsGetTheirBlackAndWhite) {
  auto run = [](const std::string& text) {
    RawDecode d = synthetic(std::vector<std::array<float, 3>>(16, {0.2f, 0.2f, 0.2f}), 4, 4);
    d.meta.mono = true;
    d.meta.dng_colour.reset();
    d.meta.private_text.assign(text.begin(), text.end());
    return finish(std::move(d), {}, true, 2, 3, false);
  };
  Bw ortho = Bw::of_kind(BwKind::Ortho);
  const std::string body = "negative=bw\n" + ortho.to_text();
  FinishedDecode a = run(body);
  ASSERT_TRUE(a.raw->bw);
  EXPECT_EQ(a.raw->bw->kind, BwKind::Ortho);
  // The header must end in a bare line feed. With a carriage return the Ortho settings are not
  // read, and the monochrome photo falls back to the default black and white.
  FinishedDecode b = run("negative=bw\r\n" + ortho.to_text());
  ASSERT_TRUE(b.raw->bw);
  EXPECT_EQ(*b.raw->bw, Bw{});
  EXPECT_TRUE(a.shot.mono);
}

TEST(RawFinish, ShortDecodeAndLogLines) {
  capture_log();
  // Three of sixteen pixels: no reconstruction, no analysis reads, no crash.
  RawDecode d = synthetic(std::vector<std::array<float, 3>>(3, {1.0f, 1.0f, 1.0f}), 4, 4);
  FinishedDecode f = finish(std::move(d), {}, false, 2, 3, true);
  EXPECT_EQ(f.raw->pixel_count(), 3u);
  EXPECT_TRUE(f.raw->ca.is_identity());
  // The last position has no pixel behind it and reads as black.
  EXPECT_EQ(LinearImage::of(*f.raw, false).at_size(4, 4)[15], (Rgb{0, 0, 0}));
  auto lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  // The literal is split after \x97 because a hex escape takes in all the hex digits that follow,
  // and the 4 would become part of it. Searching from position 0 only makes this a prefix test.
  EXPECT_EQ(lines[0].rfind("RAW decoded 4\xC3\x97" "4: LibRaw ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("then the rest (highlights, fringes, blur) "), std::string::npos);
  // Restarted so that the line from the first call cannot be mistaken for output of the quiet one.
  capture_log();
  finish(synthetic(std::vector<std::array<float, 3>>(16, {0.1f, 0.1f, 0.1f}), 4, 4), {}, true, 2, 3, true);
  EXPECT_TRUE(logged().empty());
}

// The scene's colour checker, in sRGB (D65) linear values, as the tool paints it.
const double CHECKER[24][3] = {
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};

// Dividing by the sum cancels brightness, so a patch's summed pixels serve as well as their mean.
// The input must not be all zero.
std::array<double, 2> xy_of(const color::Vec3& xyz) {
  const double s = xyz[0] + xyz[1] + xyz[2];
  return {xyz[0] / s, xyz[1] / s};
}

TEST(RawFinish, AsShotColourGivesTheCheckerItsChromaticities) {
  const uint64_t W = 900, H = 600;
  const Bytes& file = make_dng("--linear --full-range --iso 100 900 600", "checker.dng");
  auto dec = read_linear_dng(file, false, true);
  ASSERT_TRUE(dec);
  FinishedDecode f = finish(std::move(*dec), file, true, 2, 3, false);
  ASSERT_EQ(f.raw->width, W);
  ASSERT_TRUE(f.raw->camera_color);
  const camcolor::Transform tr = develop_camera_transform(*f.raw->camera_color, camcolor::RequestedWhite::shot());
  const LinearImage img = LinearImage::of(*f.raw, false);
  const auto& pro = color::space_data(Space::ProPhoto);
  const color::Mat3 srgb_to_xyz_d50 = color::space_data(Space::Srgb).to_xyz;  // Bradford-adapted to D50
  // The checker's place in the frame, as fractions of its size. At 900 x 600 it spans x 360 to 630
  // and y 384 to 543, which makes each of the 6 x 4 patches 45 wide and 39.75 high.
  const double gx0 = 0.40 * W, gx1 = 0.70 * W, gy0 = 0.64 * H, gy1 = 0.905 * H;
  const double pw = (gx1 - gx0) / 6, ph = (gy1 - gy0) / 4;
  double worst = 0;
  for (int k = 0; k < 24; ++k) {
    const double cx = gx0 + (k % 6 + 0.5) * pw, cy = gy0 + (k / 6 + 0.5) * ph;
    color::Vec3 sum{0, 0, 0};
    int n = 0;
    // Only the middle two fifths of a patch is summed, to stay clear of its edges. Patch 7 has its
    // centre at (427.5, 443.6) and is read over x 418 to 436 and y 435 to 451.
    for (int y = static_cast<int>(cy - ph / 5); y <= static_cast<int>(cy + ph / 5); ++y)
      for (int x = static_cast<int>(cx - pw / 5); x <= static_cast<int>(cx + pw / 5); ++x) {
        const auto p = tr.apply(img.at(static_cast<uint64_t>(y) * W + static_cast<uint64_t>(x)));
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
        ++n;
      }
    const color::Vec3 xyz = color::mul(pro.to_xyz, sum);
    color::Vec3 lin;
    for (int c = 0; c < 3; ++c) {
      const double v = CHECKER[k][c] / 255.0;
      // The table's entries run from 0 to 255 with the sRGB curve applied, and this undoes it: 115
      // becomes 0.451, then about 0.171.
      lin[c] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    const auto got = xy_of(xyz), want = xy_of(color::mul(srgb_to_xyz_d50, lin));
    const double err = std::hypot(got[0] - want[0], got[1] - want[1]);
    worst = std::max(worst, err);
    // Stated error: 0.006 in xy for every patch.
    EXPECT_LT(err, 0.006) << "patch " << k;
    if (k >= 18) {  // the grey row comes out neutral
      EXPECT_NEAR(sum[0] / sum[1], 1.0, 0.02) << "patch " << k;
      EXPECT_NEAR(sum[2] / sum[1], 1.0, 0.02) << "patch " << k;
    }
  }
  RecordProperty("worst_xy_error", std::to_string(worst));
}

TEST(RawFinish, ClippedHighlightsAreRaisedNeverLoweredAndLeftNeutral) {
  const Bytes& file = make_dng("--iso 100 600 400", "cfa.dng");
  RawBridgeInfo info{};
  const uint16_t* data = nullptr;
  RawBridgeImage* image = nullptr;
  const int32_t code = raw_bridge_decode(file.data(), file.size(), 0, 3, nullptr, &info, &data, &image, nullptr);
  auto dec = raw_image_from_bridge(code, info, data, image);
  ASSERT_TRUE(dec) << dec.error().text;
  // Copied before the decode is moved into the finishing step, since the comparison below needs
  // the untouched samples.
  const auto before = dec->pixels;
  const uint64_t W = dec->meta.width;
  FinishedDecode f = finish(std::move(*dec), file, true, 2, 3, false);
  ASSERT_TRUE(f.raw->camera_color);
  const LinearImage img = LinearImage::of(*f.raw, false);
  const auto white = f.raw->white;
  // Packed images round to whole codes, so a sample may come back up to one step lower without
  // having been lowered. Float images get no such allowance.
  const float step = img.kind == 0 ? img.scale : 0.0f;
  size_t rebuilt = 0, lowered = 0, tinted = 0, all_clipped = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const auto b = before[i];
    const auto a = img.at(i);
    bool near = false;
    for (int c = 0; c < 3; ++c) {
      // Counted ahead of the skip below, so pixels far from white are held to this rule as well.
      if (a[c] < b[c] - step) ++lowered;
      near = near || b[c] >= 0.985f * white[c];
    }
    if (!near) continue;
    ++rebuilt;
    if (b[0] >= 0.985f * white[0] && b[1] >= 0.985f * white[1] && b[2] >= 0.985f * white[2]) {
      ++all_clipped;
      // Fully clipped (the sun's disc): exactly neutral, no magenta left.
      const float mx = std::max({a[0], a[1], a[2]}), mn = std::min({a[0], a[1], a[2]});
      // Two steps, because the largest and the smallest channel can each be off by one from
      // rounding.
      if (mx - mn > 2 * step + 1e-6f) ++tinted;
    }
  }
  (void)W;
  // These two minimums keep the zero counts below from passing on a picture with no clipped areas.
  EXPECT_GT(rebuilt, 100u);
  EXPECT_GT(all_clipped, 10u);
  EXPECT_EQ(lowered, 0u);
  EXPECT_EQ(tinted, 0u);
}

TEST(RawJob, DecodesAVerifiedSourceAndRefusesAnotherFile) {
  const Bytes& file = make_dng("--linear --full-range 900 600", "job.dng");
  auto path = rawtest::temp_dir() / "job_source.dng";
  {
    // The inner scope closes the stream, so the bytes are on disk before the job opens the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  RawSource src;
  src.path = path.string();
  src.fingerprint = photo_fingerprint(file);
  auto raw = raw_decode_job_body(src, {2, 3}, raw_adapter::job_steps());
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->width, 900u);
  EXPECT_EQ(raw->demosaic, 2u);
  EXPECT_TRUE(raw->blur && raw->noise);
  // The file itself is unchanged; a fingerprint that does not match its bytes is enough for the
  // job to refuse it.
  src.fingerprint = "1 0000000000000000";
  EXPECT_FALSE(raw_decode_job_body(src, {2, 3}, raw_adapter::job_steps()));
}

}  // namespace
