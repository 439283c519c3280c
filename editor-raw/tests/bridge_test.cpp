// The C bridge over LibRaw and the threaded subclass: failure codes, handles, cancellation through LibRaw's
// progress callback, and threaded stages that give exactly LibRaw's serial image.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "demosaic.h"
#include "libraw_guard.h"
#include "lib.h"
#include "ov_libraw.h"
#include "raw_bridge.h"
#include "raster/job.h"
#include "raster/progress_span.h"
#include "raw_fixtures.h"

using namespace rawtest;

namespace {

struct Decoded {
  int code = -1;
  RawBridgeInfo info{};
  int w = 0, h = 0;
  std::vector<uint16_t> px;
};

Decoded run_decode(const Bytes& f, bool half, const DemosaicHooks* hooks, bool serial, int quality = 3,
               const int32_t* cancel = nullptr) {
  Decoded d;
  std::memset(&d.info, 0, sizeof d.info);
  const uint16_t* data = nullptr;
  RawBridgeImage* img = nullptr;
  if (!serial) {
    d.code = raw_bridge_decode(f.data(), f.size(), half, quality, hooks, &d.info, &data, &img, cancel);
  } else {
    auto raw = std::make_unique<OvLibRaw>();
    d.code = open_for_bridge(raw.get(), f.data(), f.size(), half, quality, hooks, &d.info, cancel, true);
    if (d.code == 0) d.code = process_for_bridge(raw.get(), half, &d.info, &data, &img);
  }
  if (d.code == 0 && data) {
    d.w = d.info.width;
    d.h = d.info.height;
    d.px.assign(data, data + size_t(d.w) * size_t(d.h) * 3);
  }
  raw_bridge_free_image(img);
  return d;
}

void expect_same(const Decoded& a, const Decoded& b, const char* what) {
  ASSERT_EQ(a.code, 0) << what;
  ASSERT_EQ(b.code, 0) << what;
  EXPECT_EQ(a.w, b.w) << what;
  EXPECT_EQ(a.h, b.h) << what;
  EXPECT_EQ(std::memcmp(a.info.scaled_mul, b.info.scaled_mul, sizeof a.info.scaled_mul), 0) << what;
  EXPECT_EQ(a.info.min_mul, b.info.min_mul) << what;
  ASSERT_EQ(a.px.size(), b.px.size()) << what;
  size_t diff = 0;
  for (size_t i = 0; i < a.px.size(); ++i) diff += a.px[i] != b.px[i];
  EXPECT_EQ(diff, 0u) << what << ": samples that differ";
}

libraw_processed_image_t* make_record(int type, int w, int h, int colors, int bits, size_t bytes) {
  auto* r = static_cast<libraw_processed_image_t*>(std::malloc(sizeof(libraw_processed_image_t) + bytes));
  std::memset(r, 0, sizeof(libraw_processed_image_t) + bytes);
  r->type = LibRaw_image_formats(type);
  r->width = ushort(w);
  r->height = ushort(h);
  r->colors = ushort(colors);
  r->bits = ushort(bits);
  r->data_size = unsigned(bytes);
  for (size_t i = 0; i < bytes; ++i) r->data[i] = uint8_t(i);
  return r;
}

}  // namespace

TEST(RawBridge, FailureCodes) {
  RawBridgeInfo info{};
  const uint16_t* data = reinterpret_cast<const uint16_t*>(1);
  RawBridgeImage* img = reinterpret_cast<RawBridgeImage*>(1);
  EXPECT_EQ(raw_bridge_decode(nullptr, 10, 0, 3, nullptr, &info, &data, &img, nullptr), -100009);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(img, nullptr);
  // The length check comes before any read: the buffer need not be that long.
  uint8_t small[16] = {};
  EXPECT_EQ(raw_bridge_decode(small, 2147483648ull, 0, 3, nullptr, &info, &data, &img, nullptr), -100012);
  Bytes junk(4096, 0x37);
  const int32_t code = raw_bridge_decode(junk.data(), junk.size(), 1, 3, nullptr, &info, &data, &img, nullptr);
  EXPECT_EQ(code, LIBRAW_FILE_UNSUPPORTED);
  EXPECT_EQ(img, nullptr);
  EXPECT_STREQ(raw_bridge_error_text(code), LibRaw::strerror(LIBRAW_FILE_UNSUPPORTED));
  EXPECT_EQ(raw_bridge_cancel_code(), -100010);
}

TEST(RawBridge, DecodesAtHalfAndAtFullSize) {
  const Bytes& f = bayer_photo_dng();
  ASSERT_FALSE(f.empty());
  RawBridgeInfo info{};
  ASSERT_EQ(raw_bridge_read_info(f.data(), f.size(), &info), 0);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 424);
  const uint16_t* data = nullptr;
  RawBridgeImage* img = nullptr;
  info = RawBridgeInfo{};
  ASSERT_EQ(raw_bridge_decode(f.data(), f.size(), 1, 3, nullptr, &info, &data, &img, nullptr), 0);
  EXPECT_EQ(info.camera_colour, 1) << "a DNG with a colour matrix stays in camera space";
  EXPECT_EQ(info.dng_version, 0x01040000u);
  EXPECT_EQ(info.data_errors, 0);
  EXPECT_STREQ(info.make, "Synthetic");
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 212);
  EXPECT_LE(info.min_mul, 1.0f);
  raw_bridge_free_image(img);
  ASSERT_EQ(raw_bridge_decode(f.data(), f.size(), 0, 3, nullptr, &info, &data, &img, nullptr), 0);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 424);
  int32_t kind, iw, ih, colors, bits;
  const uint8_t* bytes;
  uint32_t size;
  raw_bridge_image_fields(img, &kind, &iw, &ih, &colors, &bits, &bytes, &size);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(colors, 3);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(size, 640u * 424u * 6u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(data), bytes);
  raw_bridge_free_image(img);
}

// LibRaw's stages, reported through its callback, move the progress of the thread's job within the span the
// raw open gives the decode; without a span nothing is reported.
TEST(RawBridge, LibRawsStagesFillTheSpanOfTheJobsProgress) {
  const Bytes& f = bayer_photo_dng();
  for (const bool spanned : {true, false}) {
    SCOPED_TRACE(spanned ? "spanned" : "no span");
    std::shared_ptr<Job> decoding = Job::create();
    const int32_t code = job::run(decoding, false, [&] {
      std::optional<job::ProgressSpan> span;
      if (spanned) span.emplace(0.1f, 0.6f);
      RawBridgeInfo info{};
      const uint16_t* data = nullptr;
      RawBridgeImage* img = nullptr;
      const int32_t c = raw_bridge_decode(f.data(), f.size(), 0, 3, nullptr, &info, &data, &img, nullptr);
      raw_bridge_free_image(img);
      return c;
    });
    ASSERT_EQ(code, 0);
    const uint32_t p = decoding->progress.load();
    if (!spanned) {
      EXPECT_EQ(p, job::NO_PROGRESS);
      continue;
    }
    EXPECT_GT(p, 300u) << "past the unpack, into the processing";
    EXPECT_LE(p, 600u);
  }
}

TEST(RawBridge, CancellationReachesLibRawThroughItsCallback) {
  const Bytes& f = bayer_photo_dng();
  // Already set: the open stops at LibRaw's first progress point.
  int32_t flag = 1;
  Decoded d = run_decode(f, false, nullptr, false, 3, &flag);
  EXPECT_EQ(d.code, -100010);
  EXPECT_TRUE(d.px.empty());
  FileError e = file_error_from_libraw(RawError{raw_bridge_error_text(d.code), d.code});
  EXPECT_EQ(e.kind, FileErrorKind::Cancelled);
  EXPECT_EQ(e.message, std::string("LibRaw -100010: ") + LibRaw::strerror(-100010));
  struct Kind {
    int32_t code;
    FileErrorKind kind;
  } kinds[] = {{-2, FileErrorKind::Unsupported},  {-8, FileErrorKind::Unsupported},
               {-100007, FileErrorKind::TooLarge}, {-100012, FileErrorKind::TooLarge},
               {-100008, FileErrorKind::Corrupt},  {-100009, FileErrorKind::Corrupt},
               {-1, FileErrorKind::Corrupt},       {-4, FileErrorKind::Corrupt}};
  for (const auto& k : kinds) EXPECT_EQ(file_error_from_libraw(RawError{"x", k.code}).kind, k.kind) << k.code;
  // Set while LibRaw works (here by the demosaic step, which refuses and leaves LibRaw's own interpolation to
  // run): the running call ends at LibRaw's next progress point.
  static int32_t live_flag = 0;
  static const DemosaicHooks cancelling = {
      [](uint16_t(*)[4], int32_t, int32_t, const uint8_t*, int32_t, const int32_t*) {
        live_flag = 1;
        return 1;
      },
      nullptr, nullptr, nullptr};
  live_flag = 0;
  d = run_decode(f, false, &cancelling, false, 3, &live_flag);
  EXPECT_EQ(live_flag, 1);
  EXPECT_EQ(d.code, -100010);
  EXPECT_TRUE(d.px.empty());
}

TEST(RawBridge, ThreadedBayerDecodeIsBitIdenticalToSerial) {
  const Bytes& f = bayer_photo_dng();
  struct Case {
    const char* what;
    bool half;
    const DemosaicHooks* hooks;
    int quality;
  } cases[] = {{"half size", true, nullptr, 3},
               {"LibRaw AHD", false, nullptr, 3},
               {"LibRaw bilinear", false, nullptr, 0},
               {"own demosaic", false, &DEMOSAIC_HOOKS_SYNC, 3}};
  for (const auto& c : cases) expect_same(run_decode(f, c.half, c.hooks, false, c.quality), run_decode(f, c.half, c.hooks, true, c.quality), c.what);
  // Allowed three processors, the decode cuts its rows into three ranges instead of one a machine's processor,
  // and the pixels stay the serial decode's.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t three;
  CPU_ZERO(&three);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 3; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &three), ++taken;
  ASSERT_EQ(sched_setaffinity(0, sizeof three, &three), 0);
  std::vector<Decoded> restricted;
  for (const auto& c : cases) restricted.push_back(run_decode(f, c.half, c.hooks, false, c.quality));
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  for (size_t i = 0; i < std::size(cases); ++i)
    expect_same(restricted[i], run_decode(f, cases[i].half, cases[i].hooks, true, cases[i].quality), cases[i].what);
}

TEST(RawBridge, BandedXtransIsBitIdenticalToOneUndividedRun) {
  const Bytes& f = xtrans_dng();
  Decoded banded = run_decode(f, false, nullptr, false, 3);
  ASSERT_EQ(banded.code, 0);
  // 1600 rows: 4 tile rows, 4 bands wanted, 2 tile rows a band: 3 bands.
  if (ov_processors() >= 4) {
    EXPECT_EQ(banded.info.xtrans_bands, 3);
  }
  Decoded serial = run_decode(f, false, nullptr, true, 3);
  expect_same(banded, serial, "three-pass X-Trans");
  expect_same(run_decode(f, false, nullptr, false, 2), run_decode(f, false, nullptr, true, 2), "one-pass X-Trans");
  // The overlapped path: LibRaw's one-pass bands blended with the program's own demosaic.
  Decoded overlapped = run_decode(f, false, &DEMOSAIC_HOOKS_FULL, false);
  EXPECT_GT(overlapped.info.xtrans_bands_ms, 0.0f);
  expect_same(overlapped, run_decode(f, false, &DEMOSAIC_HOOKS_FULL, true), "overlapped X-Trans");
  expect_same(run_decode(f, false, &DEMOSAIC_HOOKS_SYNC, false), run_decode(f, false, &DEMOSAIC_HOOKS_SYNC, true),
              "own X-Trans demosaic");
}

TEST(RawBridge, BandCountsAndScratchPatterns) {
  // Direct runs of the banded interpolation with every band count against the undivided one.
  const Bytes& f = xtrans_dng();
  auto interpolated = [&](int bands, int* used) {
    auto raw = std::make_unique<OvLibRaw>();
    RawBridgeInfo info{};
    EXPECT_EQ(open_for_bridge(raw.get(), f.data(), f.size(), 0, 3, nullptr, &info, nullptr, false), 0);
    static thread_local int want = 0;
    static thread_local int got = 0;
    want = bands;
    raw->install_interpolation(nullptr, [](void* self) { got = static_cast<OvLibRaw*>(self)->banded_xtrans(1, want); });
    raw->imgdata.params.half_size = 0;
    EXPECT_EQ(raw->dcraw_process(), 0);
    *used = got;
    int err = 0;
    libraw_processed_image_t* img = raw->dcraw_make_mem_image(&err);
    std::vector<uint16_t> px(reinterpret_cast<uint16_t*>(img->data), reinterpret_cast<uint16_t*>(img->data) + img->data_size / 2);
    raw_bridge_free_image(reinterpret_cast<RawBridgeImage*>(img));
    return px;
  };
  int used = 0;
  auto one = interpolated(1, &used);
  EXPECT_EQ(used, 1);
  for (int bands : {2, 3, 4, 8}) {
    auto px = interpolated(bands, &used);
    EXPECT_EQ(used, std::min(bands, 3)) << bands;
    EXPECT_TRUE(px == one) << bands << " bands";
  }
}

TEST(RawBridgeRecords, ImageFromBridgeScalesAndFails) {
  uint16_t data[6] = {65535, 32768, 0, 1, 2, 3};
  struct Case {
    float min_mul;
    float scale;
  } cases[] = {{0.5f, 1.0f / 32767.5f}, {1.5f, 1.0f / 65535.0f}, {0.05f, 1.5259022e-05f},
               {0.0f, 1.5259022e-05f},  {NAN, 1.5259022e-05f},   {INFINITY, 1.5259022e-05f}};
  for (const auto& c : cases) {
    RawBridgeInfo info{};
    info.width = 2;
    info.height = 1;
    info.min_mul = c.min_mul;
    auto r = raw_image_from_bridge(0, info, data, nullptr);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->bridge_stats->scale, c.scale) << c.min_mul;
    EXPECT_EQ(r->pixels[0][0], 65535.0f * c.scale);
    EXPECT_EQ(r->pixels[1][2], 3.0f * c.scale);
    EXPECT_FALSE(r->channel4);
  }
  RawBridgeInfo info{};
  auto cancelled = raw_image_from_bridge(-100010, info, nullptr, reinterpret_cast<RawBridgeImage*>(make_record(2, 1, 1, 3, 16, 6)));
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, -100010);
  EXPECT_EQ(cancelled.error().text, LibRaw::strerror(-100010));
  auto empty = raw_image_from_bridge(0, info, nullptr, nullptr);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().code, -1);
}

TEST(RawBridgeRecords, MetaFromBridge) {
  RawBridgeInfo info{};
  info.width = -5;
  info.height = 7;
  std::strcpy(info.make, "Kestr\xC3\xA1va");
  std::strcpy(info.model, "Bad\xFF\xC3");
  info.colors = 3;
  RawMeta m = raw_meta_from_bridge(info);
  EXPECT_EQ(m.width, 0u);
  EXPECT_EQ(m.height, 7u);
  EXPECT_EQ(m.make, "Kestr\xC3\xA1va");
  EXPECT_EQ(m.model, "Bad\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_FALSE(m.dng_colour) << "not a DNG";
  info.dng_version = 0x01040000;
  EXPECT_FALSE(raw_meta_from_bridge(info).dng_colour) << "first colour matrix all zero";
  info.colour_matrix[0][1][1] = 1.0f;
  info.colour_matrix[0][2][0] = NAN;
  info.analog_balance[0] = 0;
  info.analog_balance[1] = -1;
  info.analog_balance[2] = NAN;
  auto d = raw_meta_from_bridge(info).dng_colour;
  ASSERT_TRUE(d);
  EXPECT_EQ(d->colour_matrix1[2][0], 0.0f);
  EXPECT_EQ(d->calibration1[0][0], 1.0f) << "an all-zero calibration is the identity";
  EXPECT_EQ(d->calibration1[0][1], 0.0f);
  EXPECT_EQ(d->analog_balance, (std::array<float, 3>{1, 1, 1}));
  info.analog_balance[0] = 0.5f;
  info.analog_balance[1] = 2;
  info.analog_balance[2] = 1;
  EXPECT_EQ(raw_meta_from_bridge(info).dng_colour->analog_balance, (std::array<float, 3>{0.5f, 2, 1}));
  info.colour_matrix[0][1][1] = 0;
  info.colour_matrix[0][2][0] = NAN;
  EXPECT_TRUE(raw_meta_from_bridge(info).dng_colour) << "a NaN counts as not zero";
}

TEST(RawBridgeRecords, Thumbnails) {
  auto rec = [](int type, int w, int h, int colors, int bits, size_t bytes) {
    return reinterpret_cast<RawBridgeImage*>(make_record(type, w, h, colors, bits, bytes));
  };
  EXPECT_FALSE(embedded_thumbnail_from_bridge(0, rec(2, 2, 2, 4, 8, 16), 0));
  EXPECT_FALSE(embedded_thumbnail_from_bridge(0, rec(2, 2, 2, 3, 16, 24), 0));
  EXPECT_FALSE(embedded_thumbnail_from_bridge(0, rec(2, 0, 2, 3, 8, 12), 0));
  EXPECT_FALSE(embedded_thumbnail_from_bridge(0, rec(2, 2, 2, 3, 8, 11), 0));
  EXPECT_FALSE(embedded_thumbnail_from_bridge(0, rec(1, 0, 0, 0, 0, 0), 0)) << "empty JPEG";
  EXPECT_FALSE(embedded_thumbnail_from_bridge(-4, rec(1, 0, 0, 0, 0, 10), 0));
  auto bmp = embedded_thumbnail_from_bridge(0, rec(2, 2, 2, 3, 8, 20), 6);
  ASSERT_TRUE(bmp);
  auto& b = std::get<RawThumbnailBitmap>(*bmp);
  EXPECT_EQ(b.pixels.size(), 12u);
  EXPECT_EQ(b.quarter_turns, 1);
  auto jpg = embedded_thumbnail_from_bridge(0, rec(1, 0, 0, 0, 0, 10), 9);
  ASSERT_TRUE(jpg);
  EXPECT_EQ(std::get<RawThumbnailJpeg>(*jpg).bytes.size(), 10u);
  EXPECT_EQ(std::get<RawThumbnailJpeg>(*jpg).quarter_turns, 0);
  const int turns[8] = {0, 0, 0, 2, 0, 3, 1, 0};
  for (int f = 0; f < 8; ++f) EXPECT_EQ(quarter_turns_from_flip(f), turns[f]) << f;
  // A file without an embedded preview: LibRaw's code and no record, with the flip code still read.
  const Bytes& f = bayer_photo_dng();
  RawBridgeImage* img = reinterpret_cast<RawBridgeImage*>(1);
  int32_t flip = -1;
  int32_t code = raw_bridge_thumbnail(f.data(), f.size(), &img, &flip);
  EXPECT_NE(code, 0);
  EXPECT_EQ(img, nullptr);
  EXPECT_EQ(flip, 0);
}


TEST(RawOpen, LinearDngFirstThenLibRaw) {
  // A file neither reader accepts: LibRaw's metadata error.
  Bytes junk(1000, 1);
  auto bad = open_raw(junk);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, LIBRAW_FILE_UNSUPPORTED);
  // A CFA DNG is no linear DNG: LibRaw reads its metadata.
  auto meta = open_raw(bayer_photo_dng());
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->width, 640u);
  EXPECT_EQ(meta->make, "Synthetic");
  EXPECT_TRUE(meta->dng_colour);
  EXPECT_TRUE(meta->private_text.empty());
}

namespace {

// Offset of the little-endian directory entry with this tag, or npos.
size_t entry_offset(const Bytes& f, uint16_t tag, uint32_t count) {
  for (size_t i = 0; i + 12 <= f.size(); ++i) {
    if (f[i] == (tag & 0xff) && f[i + 1] == (tag >> 8) && f[i + 4] == (count & 0xff) && f[i + 5] == 0 &&
        f[i + 6] == 0 && f[i + 7] == 0)
      return i;
  }
  return std::string::npos;
}

// A lone 12-byte directory entry, in either byte order, after `before` (the preceding entry or nothing).
Bytes entry_bytes(bool big, uint16_t tag, uint16_t type, uint32_t count, uint16_t v0, uint16_t v1) {
  auto put16 = [&](Bytes& b, uint16_t v) {
    b.push_back(uint8_t(big ? v >> 8 : v & 0xff));
    b.push_back(uint8_t(big ? v & 0xff : v >> 8));
  };
  Bytes b;
  put16(b, tag);
  put16(b, type);
  put16(b, uint16_t(big ? count >> 16 : count & 0xffff));
  put16(b, uint16_t(big ? count & 0xffff : count >> 16));
  put16(b, v0);
  put16(b, v1);
  return b;
}

}  // namespace

// The LibRaw we link writes through its own object on a 36-entry colour filter pattern that no 6 x 6 repeat size
// introduces, and on any 36-entry pattern under tag 64777; such files are refused as unsupported by every entry
// point, while a real X-Trans layout still opens.
TEST(RawBridge, RefusesAPatternLibRawWouldOverrun) {
  struct Case {
    const char* what;
    bool big;
    uint16_t prev_tag, prev_type;
    uint32_t prev_count;
    uint16_t w, h;
    uint16_t pattern_tag;
    uint32_t pattern_count;
    bool readable;
  };
  const Case cases[] = {
      {"6 x 6 before, little-endian", false, 33421, 3, 2, 6, 6, 33422, 36, true},
      {"6 x 6 before, big-endian", true, 33421, 3, 2, 6, 6, 33422, 36, true},
      {"no repeat size before", false, 256, 3, 1, 6, 6, 33422, 36, false},
      {"no repeat size before, big-endian", true, 256, 3, 1, 6, 6, 33422, 36, false},
      {"repeat size 2 x 2", false, 33421, 3, 2, 2, 2, 33422, 36, false},
      {"repeat size as LONGs", true, 33421, 4, 2, 6, 6, 33422, 36, false},
      {"a 2 x 2 pattern needs nothing", false, 256, 3, 1, 6, 6, 33422, 4, true},
      {"tag 64777 after a 6 x 6 repeat size", false, 33421, 3, 2, 6, 6, 64777, 36, false},
      {"tag 64777, big-endian", true, 256, 3, 1, 6, 6, 64777, 36, false},
      {"tag 64777 of 4 entries", false, 256, 3, 1, 6, 6, 64777, 4, true},
  };
  for (const Case& c : cases) {
    Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Bytes prev = entry_bytes(c.big, c.prev_tag, c.prev_type, c.prev_count, c.w, c.h);
    Bytes pat = entry_bytes(c.big, c.pattern_tag, 1, c.pattern_count, 0, 0);
    f.insert(f.end(), prev.begin(), prev.end());
    f.insert(f.end(), pat.begin(), pat.end());
    EXPECT_EQ(libraw_can_read(f.data(), f.size()), c.readable) << c.what;
  }

  const Bytes& good = xtrans_dng();
  ASSERT_FALSE(good.empty());
  ASSERT_TRUE(libraw_can_read(good.data(), good.size()));
  const size_t dims = entry_offset(good, 33421, 2);
  ASSERT_NE(dims, std::string::npos);
  ASSERT_EQ(entry_offset(good, 33422, 36), dims + 12) << "the fixture's pattern follows its repeat size";
  Bytes bad = good;
  bad[dims] = 0x8c;  // tag 33420: the pattern is no longer introduced
  EXPECT_FALSE(libraw_can_read(bad.data(), bad.size()));

  RawBridgeInfo info{};
  EXPECT_EQ(raw_bridge_read_info(good.data(), good.size(), &info), 0);
  EXPECT_EQ(raw_bridge_read_info(bad.data(), bad.size(), &info), LIBRAW_FILE_UNSUPPORTED);
  const uint16_t* data = nullptr;
  RawBridgeImage* img = nullptr;
  EXPECT_EQ(raw_bridge_decode(bad.data(), bad.size(), 1, 3, nullptr, &info, &data, &img, nullptr),
            LIBRAW_FILE_UNSUPPORTED);
  int32_t flip = 0;
  EXPECT_EQ(raw_bridge_thumbnail(bad.data(), bad.size(), &img, &flip), LIBRAW_FILE_UNSUPPORTED);
  const std::string path = ::testing::TempDir() + "overrun.dng";
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(bad.data(), 1, bad.size(), out), bad.size());
    std::fclose(out);
  }
  EXPECT_EQ(raw_bridge_thumbnail_file(path.c_str(), &img, &flip), LIBRAW_FILE_UNSUPPORTED);
  EXPECT_EQ(img, nullptr);
  std::remove(path.c_str());
  // Nothing to map (no file, an empty one, a folder) is an I/O error, never LibRaw reading what it finds unchecked.
  std::fclose(std::fopen(path.c_str(), "wb"));
  for (const std::string& p : {path, path + ".missing", ::testing::TempDir()}) {
    EXPECT_EQ(raw_bridge_thumbnail_file(p.c_str(), &img, &flip), LIBRAW_IO_ERROR) << p;
    EXPECT_EQ(img, nullptr);
  }
  std::remove(path.c_str());

  // A whole file whose only directory entry is a 36-entry pattern under tag 64777: LibRaw's header walk reaches it
  // at once and, without the refusal, copies the 8 KB that follow through its own object and crashes the process.
  Bytes lone = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
  const Bytes entry = entry_bytes(false, 64777, 1, 36, 26, 0);
  lone.insert(lone.end(), entry.begin(), entry.end());
  lone.insert(lone.end(), {0, 0, 0, 0});
  lone.insert(lone.end(), 8192, 1);
  EXPECT_EQ(raw_bridge_read_info(lone.data(), lone.size(), &info), LIBRAW_FILE_UNSUPPORTED);

  // A directory may begin at a pattern that a 6 x 6 repeat size introduces: its entry count is the repeat size's
  // second 6, so LibRaw meets the pattern without the repeat size. The file passes the guard, and LibRaw reads the
  // pattern's count as 37, which keeps it out of the unbounded copy (read as 36, this file crashes the process).
  Bytes skipped = {'I', 'I', 42, 0, 18, 0, 0, 0};  // the first directory at 18: the last two bytes of the next entry
  const Bytes dims6 = entry_bytes(false, 33421, 3, 2, 6, 6);
  const Bytes pattern36 = entry_bytes(false, 33422, 1, 36, 100, 0);
  skipped.insert(skipped.end(), dims6.begin(), dims6.end());
  skipped.insert(skipped.end(), pattern36.begin(), pattern36.end());
  skipped.resize(20 + 6 * 12 + 4, 0);  // five empty entries and no next directory
  skipped.insert(skipped.end(), 8192, 1);
  std::vector<uint64_t> counts;
  ASSERT_TRUE(libraw_can_read(skipped.data(), skipped.size(), &counts));
  EXPECT_EQ(counts, (std::vector<uint64_t>{24}));
  EXPECT_NE(raw_bridge_read_info(skipped.data(), skipped.size(), &info), 0);
  EXPECT_NE(raw_bridge_thumbnail(skipped.data(), skipped.size(), &img, &flip), 0);
  EXPECT_NE(raw_bridge_decode(skipped.data(), skipped.size(), 1, 3, nullptr, &info, &data, &img, nullptr), 0);
  EXPECT_EQ(img, nullptr);

  // The scan passes over long runs of bytes at a time: a pattern entry is found at every position around the
  // runs' edges and at the very end of a file, in either byte order, and one that no repeat size introduces is
  // refused there as anywhere. The padding holds no byte of either tag.
  for (bool big : {false, true})
    for (size_t at : {size_t{12}, size_t{13}, size_t{243}, size_t{244}, size_t{245}, size_t{248}, size_t{255},
                      size_t{256}, size_t{257}, size_t{500}, size_t{511}, size_t{512}, size_t{513}, size_t{1000}})
      for (bool introduced : {false, true})
        for (bool at_end : {false, true}) {
          Bytes f(at - 12, 0x11);
          const Bytes before = introduced ? entry_bytes(big, 33421, 3, 2, 6, 6) : entry_bytes(big, 256, 3, 1, 6, 6);
          f.insert(f.end(), before.begin(), before.end());
          const Bytes pat = entry_bytes(big, 33422, 1, 36, 0, 0);
          f.insert(f.end(), pat.begin(), pat.begin() + 8);  // the tag and count are all the scan needs
          if (!at_end) f.insert(f.end(), 300, 0x11);
          std::vector<uint64_t> found;
          EXPECT_EQ(libraw_can_read(f.data(), f.size(), &found), introduced)
              << "at " << at << (big ? " big-endian" : "") << (at_end ? " at the end" : "");
          if (introduced) {
            EXPECT_EQ(found, (std::vector<uint64_t>{at + (big ? 7 : 4)})) << "at " << at;
          }
        }

  // A file of many megabytes is scanned in ranges on several threads: entries just before, across and just after
  // the ranges' edges are all found, in file order, in either byte order; one refusal anywhere refuses the file.
  {
    const size_t size = size_t{9} << 20;
    const size_t chunk = static_cast<size_t>(ov_ranges_chunk(static_cast<int64_t>(size - 7)));
    Bytes f(size, 0x11);
    std::vector<uint64_t> want;
    auto put = [&](size_t at, bool big, bool introduced) {
      const Bytes before = introduced ? entry_bytes(big, 33421, 3, 2, 6, 6) : entry_bytes(big, 256, 3, 1, 6, 6);
      std::copy(before.begin(), before.end(), f.begin() + static_cast<std::ptrdiff_t>(at - 12));
      const Bytes pat = entry_bytes(big, 33422, 1, 36, 0, 0);
      std::copy(pat.begin(), pat.begin() + 8, f.begin() + static_cast<std::ptrdiff_t>(at));
      if (introduced) want.push_back(at + (big ? 7 : 4));
    };
    size_t k = 0;
    for (size_t edge = chunk; edge + 64 < size; edge += chunk, ++k) {
      const bool big = k % 2 == 1;
      for (size_t at : {edge - 60, k % 2 ? edge - 4 : edge + 4, edge + 40}) put(at, big, true);
    }
    put(size - 8, false, true);  // the last position an entry fits
    std::vector<uint64_t> found;
    ASSERT_TRUE(libraw_can_read(f.data(), f.size(), &found));
    EXPECT_EQ(found, want);
    EXPECT_GE(want.size(), 4u);
    put(size - chunk / 2, true, false);
    EXPECT_FALSE(libraw_can_read(f.data(), f.size(), &found));
  }

  // The real X-Trans layout reads as before: LibRaw, reading the count as 37, still takes the X-Trans path and
  // its 36 entries.
  ASSERT_TRUE(libraw_can_read(good.data(), good.size(), &counts));
  EXPECT_EQ(counts, (std::vector<uint64_t>{dims + 12 + 4}));
  OvLibRaw raw;
  ASSERT_EQ(open_for_bridge(&raw, good.data(), good.size(), 0, 3, nullptr, &info, nullptr, false), 0);
  EXPECT_EQ(raw.imgdata.idata.filters, 9u);
  const size_t at = good[dims + 20] | good[dims + 21] << 8 | good[dims + 22] << 16 | size_t(good[dims + 23]) << 24;
  ASSERT_LE(at + 36, good.size());
  for (int i = 0; i < 36; ++i) EXPECT_EQ(raw.imgdata.idata.xtrans[i / 6][i % 6], good[at + i] & 3) << i;
}

namespace {

// A decode through the bridge's own steps on an object the test keeps, to see which path made the record.
Decoded run_object(const Bytes& f, const DemosaicHooks* hooks, bool serial, int* lean_records,
                   int* parallel_reads = nullptr) {
  Decoded d;
  std::memset(&d.info, 0, sizeof d.info);
  const uint16_t* data = nullptr;
  RawBridgeImage* img = nullptr;
  auto raw = std::make_unique<OvLibRaw>();
  d.code = open_for_bridge(raw.get(), f.data(), f.size(), 0, 3, hooks, &d.info, nullptr, serial);
  if (d.code == 0) d.code = process_for_bridge(raw.get(), 0, &d.info, &data, &img);
  if (d.code == 0 && data) {
    d.w = d.info.width;
    d.h = d.info.height;
    d.px.assign(data, data + size_t(d.w) * size_t(d.h) * 3);
  }
  raw_bridge_free_image(img);
  *lean_records = raw->lean_records;
  if (parallel_reads) *parallel_reads = raw->parallel_dng_reads;
  return d;
}

Bytes tool_dng(const std::string& args, const std::string& name) {
  auto path = temp_dir() / name;
  std::string out;
  if (synthetic_dng::write(args, path, &out) != 0) ADD_FAILURE() << "make_dng failed: " << out;
  return read_file(path);
}

// The tool's files say Orientation 1 (a SHORT of count 1 in the first directory); this one says `value`.
Bytes with_orientation(Bytes f, uint16_t value) {
  const uint8_t entry[] = {0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
  auto at = std::search(f.begin(), f.end(), std::begin(entry), std::end(entry));
  EXPECT_NE(at, f.end());
  if (at != f.end()) {
    at[8] = uint8_t(value & 0xFF);
    at[9] = uint8_t(value >> 8);
  }
  return f;
}

}  // namespace

// The lean Bayer path (the raw samples go into one plane and the demosaic writes the output record directly) and the
// strip reader in row parts must give the record, multipliers and error count that LibRaw's own reader and steps
// give with the same demosaic, bit for bit: black levels, a sensor that already starts at 0, turned images, odd
// sizes. An image without a sample above black (LibRaw then subtracts
// black levels in its own image) goes the usual way and gives the same record as well.
TEST(RawBridge, LeanBayerPathGivesLibRawsRecord) {
  const Bytes photo = bayer_photo_dng();
  Scene odd = make_scene(333, 221, bayer_rggb());
  const std::vector<uint16_t> dark(64 * 48, 0);
  struct Case {
    const char* what;
    Bytes file;
    bool lean;
    bool read_in_parts;
  } cases[] = {
      {"black 512, 14 bits", photo, true, true},
      {"full range", tool_dng("--full-range 256 160", "full.dng"), true, true},
      {"turned half way", with_orientation(photo, 3), true, true},
      {"turned a quarter", with_orientation(photo, 6), true, true},
      {"turned three quarters", with_orientation(photo, 8), true, true},
      {"odd size, black 0", cfa_dng(odd.mosaic16, odd.w, odd.h, bayer_rggb()), true, true},
      {"all black", cfa_dng(dark, 64, 48, bayer_rggb()), false, true},
      // The parts reader leaves a file without all its samples to LibRaw's reader, whose refusal stands.
      {"samples missing at the end", Bytes(photo.begin(), photo.end() - 4000), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int lean = -1, serial_lean = -1, reads = -1, serial_reads = -1;
    Decoded threaded = run_object(c.file, &DEMOSAIC_HOOKS_SYNC, false, &lean, &reads);
    Decoded reference = run_object(c.file, &DEMOSAIC_HOOKS_SYNC, true, &serial_lean, &serial_reads);
    EXPECT_EQ(lean, c.lean ? 1 : 0);
    EXPECT_EQ(serial_lean, 0);
    EXPECT_EQ(reads, c.read_in_parts ? 1 : 0);
    EXPECT_EQ(serial_reads, 0);
    EXPECT_EQ(threaded.info.data_errors, reference.info.data_errors);
    if (reference.code != 0) {
      EXPECT_EQ(threaded.code, reference.code);
      continue;
    }
    expect_same(threaded, reference, c.what);
  }
  // The program's decode gives LibRaw's record, and again the same on a second decode of the same bytes.
  int unused = -1;
  const Decoded reference = run_object(photo, &DEMOSAIC_HOOKS_SYNC, true, &unused);
  RawBridgeInfo info{};
  for (int round = 0; round < 2; ++round) {
    const uint16_t* data = nullptr;
    RawBridgeImage* img = nullptr;
    ASSERT_EQ(raw_bridge_decode(photo.data(), photo.size(), 0, 3, &DEMOSAIC_HOOKS_SYNC, &info, &data, &img, nullptr), 0);
    EXPECT_TRUE(std::equal(reference.px.begin(), reference.px.end(), data)) << "decode " << round + 1;
    raw_bridge_free_image(img);
  }
}

// A demosaic that refuses the plane: LibRaw's image is filled as its own steps would have left it and the usual
// hooks run on it, so the record is still LibRaw's; the same when the plane's demosaic is cancelled.
TEST(RawBridge, RefusedLeanPlaneFallsBackToLibRawsImage) {
  const Bytes& f = bayer_photo_dng();
  static const DemosaicHooks refusing = {
      demosaic_image, nullptr, nullptr,
      [](const uint16_t*, int32_t, int32_t, const uint8_t*, int32_t, const int32_t*, uint16_t(*)[3]) { return 1; }};
  int lean = -1, unused = -1;
  Decoded refused = run_object(f, &refusing, false, &lean);
  EXPECT_EQ(lean, 0);
  expect_same(refused, run_object(f, &DEMOSAIC_HOOKS_SYNC, true, &unused), "refused plane");

  int32_t flag = 1;
  Decoded cancelled = run_decode(f, false, &DEMOSAIC_HOOKS_SYNC, false, 3, &flag);
  EXPECT_EQ(cancelled.code, -100010);
  EXPECT_TRUE(cancelled.px.empty());
}

// What the program asks for: a preview or a failure with its kind, never LibRaw's bare code.
TEST(RawThumbnails, FailuresCarryAKind) {
  Bytes xtrans = xtrans_dng();
  const size_t dims = entry_offset(xtrans, 33421, 2);
  ASSERT_NE(dims, std::string::npos);
  Bytes overrun = xtrans;
  overrun[dims] = 0x8c;  // the 36-entry pattern loses its 6 x 6 repeat size
  struct Case {
    const char* what;
    Bytes file;
    FileErrorKind kind;
    const char* message_start;
  };
  const Case cases[] = {
      {"no embedded preview", bayer_photo_dng(), FileErrorKind::Unsupported, "the raw file holds no preview"},
      {"a shape LibRaw would overrun", overrun, FileErrorKind::Unsupported, "LibRaw -2: "},
      {"not a raw file", Bytes(1000, 1), FileErrorKind::Unsupported, "LibRaw -2: "},
  };
  for (const Case& c : cases) {
    auto t = embedded_thumbnail(c.file);
    ASSERT_FALSE(t.ok()) << c.what;
    EXPECT_EQ(t.error().kind, c.kind) << c.what;
    EXPECT_EQ(t.error().message.rfind(c.message_start, 0), 0u) << c.what << ": " << t.error().message;

    const std::string path = ::testing::TempDir() + "thumb_case.raw";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(c.file.data(), 1, c.file.size(), out), c.file.size());
    std::fclose(out);
    auto from_file = embedded_thumbnail_file(path);
    ASSERT_FALSE(from_file.ok()) << c.what;
    EXPECT_EQ(from_file.error(), t.error()) << c.what;
    std::remove(path.c_str());
  }
}
