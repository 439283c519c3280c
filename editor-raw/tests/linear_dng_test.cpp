// The linear DNG writer and reader: the written layout, bit-exact round trips, acceptance by LibRaw's tools
// and exiftool, the reader's variants, and refusal of damaged or hostile files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>

#include "dngwrite.h"
#include "linear.h"
#include "linear_format.h"
#include "raw_test_support.h"

using namespace rawtest;

namespace {

// Samples lie row by row and interleaved, so sample k of pixel (x, y) is px[(y * w + x) * spp +
// k], and px must hold w * h * spp values.
struct Image {
  size_t w, h, spp;
  std::vector<float> px;
};

// The same seed gives the same pixels, so a test can build an image again or write it twice and
// compare. Values run from 0 up to 1.5, so part of them lie above 1.
Image noise_image(size_t w, size_t h, size_t spp, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.5f);
  Image im{w, h, spp, std::vector<float>(w * h * spp)};
  for (auto& v : im.px) v = d(rng);
  return im;
}

// The tests compare the files with these literals: 1/250 s, f/5.6, ISO 200 and the 22 bytes of
// private text. A change here has to be repeated in the expectations. The preview stays unset;
// write() adds it.
DngDesc desc_for(const Image& im) {
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Merge";
  d.lens = "50 mm";
  d.software = "Kestrava 1.2.2";
  d.private_text = "develop=1\nexposure=0.5";
  d.width = im.w;
  d.height = im.h;
  d.baseline_exposure = 0.25f;
  d.iso = 200;
  d.exposure_time = 1.0f / 250;
  d.f_number = 5.6f;
  d.focal_length = 50;
  return d;
}

// Three samples per pixel go out as RGB, and another count goes out as monochrome. A failed write
// is reported as a test failure and returns empty bytes, so a caller that indexes the result has
// to check its size first.
Bytes write(const Image& im, const std::optional<DngColour>& colour, std::optional<DngPreview> preview = {}) {
  DngDesc d = desc_for(im);
  d.preview = preview;
  DngPixels p{im.spp == 3 ? DngPixels::Kind::Rgb : DngPixels::Kind::Mono, im.px};
  auto r = write_linear_dng(d, p, colour);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : Bytes{};
}

// What a value becomes after being stored in 16 bits. The round-trip test starts its expected
// pixels from this, not from the original float.
float half_round_trip(float v) { return half_table()[linear_format::float_to_half(v)]; }

// Little-endian reads of the written file.
uint32_t u16(const Bytes& b, size_t o) { return b[o] | (b[o + 1] << 8); }
// The top byte is widened before the shift: as a plain int, a byte of 0x80 or more shifted by 24
// would run into the sign bit. Offsets are not checked, so they must lie inside the file.
uint32_t u32(const Bytes& b, size_t o) { return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (uint32_t(b[o + 3]) << 24); }

// One directory, kept in two forms: the map finds an entry by its tag but sorts the tags itself,
// so the order in the file, and a tag that occurs twice, show only in `order`.
struct Ifd {
  size_t offset;
  std::map<uint16_t, std::pair<uint32_t, uint32_t>> entries;  // tag -> (count, value or offset)
  std::vector<uint16_t> order;
};
Ifd read_ifd(const Bytes& b, size_t off) {
  Ifd ifd{off, {}, {}};
  uint32_t n = u16(b, off);
  for (uint32_t i = 0; i < n; ++i) {
    // An entry takes 12 bytes after the 2-byte count: tag at 0, type at 2, number of values at 4,
    // value or offset at 8. In the directory at byte 8 the first entry starts at 10. The type is
    // not kept, so the caller must know whether the last field is a value or an offset.
    size_t e = off + 2 + 12 * i;
    ifd.entries[uint16_t(u16(b, e))] = {u32(b, e + 4), u32(b, e + 8)};
    ifd.order.push_back(uint16_t(u16(b, e)));
  }
  return ifd;
}

// The neutral values 0.5, 1 and 0.8 give the gains 2, 1 and 1.25. All three differ, so swapped
// channels would show in the pixels.
const DngColour kColour{{0.7f, 0.1f, -0.05f, -0.4f, 1.2f, 0.2f, -0.1f, 0.2f, 0.6f}, {0.5f, 1.0f, 0.8f}};

}  // namespace

// The cases sit on the edges of the format. 65504 is the largest finite half, and 65520, midway to
// the next step, becomes infinity. 2^-24 is the smallest subnormal, and 2^-25 is a tie that goes
// to zero. 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and takes the even 0x3C00; 1 + 3 *
// 2^-11 lies midway between 0x3C01 and 0x3C02 and takes 0x3C02.
TEST(HalfFloat, RoundsToNearestEvenAndCoversSpecials) {
  struct Case {
    float in;
    uint16_t out;
  } cases[] = {{0.0f, 0x0000},        {-0.0f, 0x8000},      {1.0f, 0x3C00},          {-2.0f, 0xC000},
               {65504.0f, 0x7BFF},    {65520.0f, 0x7C00},   {1e9f, 0x7C00},          {INFINITY, 0x7C00},
               {-INFINITY, 0xFC00},   {NAN, 0x7E00},        {5.9604645e-8f, 0x0001}, {2.9802322e-8f, 0x0000},
               {4.4703484e-8f, 0x0001}, {6.1035156e-5f, 0x0400}, {1.00048828125f, 0x3C00}, {1.00146484375f, 0x3C02}};
  // Codes are compared, not floats: 0.0 and -0.0 would be equal as floats, and NaN would not equal
  // itself.
  for (const auto& c : cases) EXPECT_EQ(linear_format::float_to_half(c.in), c.out) << c.in;
  // Every finite code converts back to itself.
  const float* t = half_table();
  // The counter is 32 bits wide because a 16-bit one would wrap before 65536 and never end the
  // loop. Exponent 31 is skipped since it holds the infinities and NaNs, and many NaN codes cannot
  // all come back from one result.
  for (uint32_t h = 0; h < 65536; ++h)
    if (((h >> 10) & 0x1F) != 31) {
      ASSERT_EQ(linear_format::float_to_half(t[h]), h) << h;
    }
}

TEST(LinearDngWriter, LayoutWithoutPreview) {
  for (size_t spp : {size_t(1), size_t(3)}) {
    Image im = noise_image(300, 200, spp, 1);
    auto colour = spp == 3 ? std::optional<DngColour>(kColour) : std::nullopt;
    Bytes b = write(im, colour);
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x49, 0x49, 0x2A, 0, 8, 0, 0, 0}));
    Ifd ifd0 = read_ifd(b, 8);
    // The colour file has three more entries than the monochrome one: the tags 50721, 50728 and
    // 50778 checked below.
    EXPECT_EQ(ifd0.entries.size(), spp == 3 ? 28u : 25u);
    // TIFF wants ascending tags. This has to look at `order`, because the map's keys are sorted
    // whatever the file holds.
    EXPECT_TRUE(std::is_sorted(ifd0.order.begin(), ifd0.order.end()));
    // The link to a next directory follows the last entry: with 28 entries it is at 8 + 2 + 336 =
    // 346.
    EXPECT_EQ(u32(b, 8 + 2 + 12 * ifd0.order.size()), 0u) << "IFDs are never chained";
    EXPECT_EQ(ifd0.entries.count(50721), spp == 3 ? 1u : 0u);
    EXPECT_EQ(ifd0.entries.count(50728), spp == 3 ? 1u : 0u);
    EXPECT_EQ(ifd0.entries.count(50778), spp == 3 ? 1u : 0u);
    EXPECT_EQ(ifd0.entries[277].second, spp);
    EXPECT_EQ(ifd0.entries[324].first, 2u) << "300 x 200 is two tiles";
    // Every offset is even, the EXIF IFD follows IFD 0 and holds five tags.
    Ifd exif = read_ifd(b, ifd0.entries[34665].second);
    EXPECT_EQ(exif.order, (std::vector<uint16_t>{33434, 33437, 34855, 37386, 42036}));
    EXPECT_EQ(ifd0.entries[34665].second % 2, 0u);
    // Two 32-bit values do not fit the 4-byte field, so these entries hold the positions of two
    // arrays, and tile t is found at offs + 4 * t. With a single tile the field would be the value
    // itself.
    const size_t offs = ifd0.entries[324].second, lens = ifd0.entries[325].second;
    for (size_t t = 0; t < 2; ++t) {
      EXPECT_EQ(u32(b, offs + 4 * t) % 2, 0u);
      EXPECT_LE(u32(b, offs + 4 * t) + u32(b, lens + 4 * t), b.size());
    }
    // The private data: "Kestrava", a zero byte, the text.
    auto priv = ifd0.entries[50740];
    // 9 is the eight letters of the name and the zero byte, so with 22 bytes of text the count is
    // 31.
    EXPECT_EQ(priv.first, 9 + desc_for(im).private_text.size());
    // The 18 bytes compared are 8 letters, the zero and the 9 of "develop=1". A string comparison
    // would stop at the zero.
    EXPECT_EQ(std::memcmp(b.data() + priv.second, "Kestrava\0develop=1", 18), 0);
    // Exposure 1/250 s as 4000/1000000, f/5.6 as 56000/10000.
    size_t et = read_ifd(b, ifd0.entries[34665].second).entries[33434].second;
    EXPECT_EQ(u32(b, et), 4000u);
    EXPECT_EQ(u32(b, et + 4), 1000000u);
    size_t fn = exif.entries[33437].second;
    EXPECT_EQ(u32(b, fn), 56000u);
    EXPECT_EQ(u32(b, fn + 4), 10000u);
  }
}

TEST(LinearDngWriter, LayoutWithPreviewAndOddBlocks) {
  Image im = noise_image(40, 30, 3, 2);
  // The lengths are 101 and 3 * 5 * 3 = 45 bytes.
  Bytes jpeg(101, 0xAB), thumb(3 * 5 * 3, 7);  // odd lengths: each block is padded to an even offset
  DngPreview pv{jpeg, 40, 30, thumb, 5, 3};
  Bytes b = write(im, kColour, pv);
  Ifd ifd0 = read_ifd(b, 8);
  EXPECT_EQ(ifd0.entries.size(), 25u);
  EXPECT_EQ(ifd0.entries[254].second, 1u);
  // Two 32-bit offsets, stored outside the entry: first the directory of the raw image, then that
  // of the JPEG.
  const size_t subs = ifd0.entries[330].second;
  Ifd raw = read_ifd(b, u32(b, subs)), prev = read_ifd(b, u32(b, subs + 4));
  EXPECT_EQ(raw.order.size(), 15u);
  EXPECT_EQ(prev.order.size(), 12u);
  EXPECT_LT(ifd0.offset, raw.offset);
  EXPECT_LT(raw.offset, prev.offset);
  const uint32_t thumb_at = ifd0.entries[273].second, jpeg_at = prev.entries[273].second;
  const uint32_t tile_at = raw.entries[324].second;  // one tile: the offset sits in the entry
  EXPECT_LT(thumb_at, jpeg_at);
  EXPECT_LT(jpeg_at, tile_at);
  // The 45 bytes of the thumbnail, started at an even offset, end at an odd one. One byte of
  // padding puts the JPEG 46 bytes after the thumbnail's start.
  EXPECT_EQ(jpeg_at, thumb_at + thumb.size() + 1);
  EXPECT_EQ(jpeg_at % 2, 0u);
  EXPECT_EQ(tile_at % 2, 0u);
  EXPECT_EQ(b[jpeg_at], 0xAB);
  // Reading takes the first SubIFD and gives the same pixels as the file without preview.
  auto with = read_linear_dng(b, false, true);
  auto without = read_linear_dng(write(im, kColour), false, true);
  ASSERT_TRUE(with && without);
  EXPECT_EQ(with->pixels, without->pixels);
}

TEST(LinearDngWriter, FilesOfFourGibibytesAreRefusedBeforeOffsetsWrap) {
  // Directories from byte 8, then blocks padded to even lengths.
  auto small = dng_layout({100, 50}, {{3}, {10, 7}});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->ifd_offsets, (std::vector<uint64_t>{8, 108}));
  EXPECT_EQ(small->block_offsets, (std::vector<std::vector<uint64_t>>{{158}, {162, 172}}));
  EXPECT_EQ(small->length, 180u);
  // One byte short of 4 GiB still fits; reaching it fails with the size kind, whichever part crosses it.
  const uint64_t four_gib = uint64_t(1) << 32;
  // The directory ends at 16, so this block ends at 4 GiB - 2, the last even length under the
  // limit.
  EXPECT_TRUE(dng_layout({8}, {{four_gib - 18}}));
  // The first list lands exactly on 4 GiB. In the second each block fits alone and the sum is too
  // large. The third has a block near 2^62, which a sum cut to 32 bits could not represent.
  for (const auto& blocks : {std::vector<std::vector<uint64_t>>{{four_gib - 16}},
                             std::vector<std::vector<uint64_t>>{{four_gib / 2, four_gib / 2}},
                             std::vector<std::vector<uint64_t>>{{1}, {~uint64_t(0) / 4}}}) {
    auto big = dng_layout({8}, blocks);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, FileErrorKind::TooLarge);
  }
}

// The sizes try the edges of the 256-pixel tiles: 257 leaves one column for a second tile, 513 one
// row for a third, and 511 is one short of two full tiles. 1 x 1 is the smallest image.
TEST(LinearDngRoundTrip, BitExactFullAndHalf) {
  struct Case {
    size_t w, h, spp;
    bool colour;
  } cases[] = {{1, 1, 1, false}, {257, 1, 3, true}, {300, 200, 3, true}, {3, 513, 1, false}, {511, 17, 3, true}};
  for (const auto& c : cases) {
    Image im = noise_image(c.w, c.h, c.spp, unsigned(c.w * 7 + c.h));
    // Specials: negative, NaN, infinite and too-large values all come back as 0.
    im.px[0] = -0.5f;
    // The guards are for the 1 x 1 monochrome case, which has a single sample. In the colour cases
    // the three specials are the channels of the first pixel; in the 3 x 513 case they are its
    // first three pixels.
    if (im.px.size() > 1) im.px[1] = NAN;
    if (im.px.size() > 2) im.px[2] = 70000.0f;
    auto colour = c.colour ? std::optional<DngColour>(kColour) : std::nullopt;
    Bytes b = write(im, colour);
    auto full = read_linear_dng(b, false, true);
    ASSERT_TRUE(full) << c.w << "x" << c.h;
    ASSERT_EQ(full->meta.width, c.w);
    ASSERT_EQ(full->meta.height, c.h);
    // The reader's white balance: max(neutral) / neutral_c, computed as the reader does.
    std::array<float, 3> gain{1, 1, 1};
    if (c.colour) {
      float inv[3], mx = 0;
      // For the neutral 0.5, 1, 0.8 the inverses are 2, 1, 1.25. Divided by the largest they are
      // 1, 0.5, 0.625, and divided by the smallest of those they give 2, 1, 1.25. The steps are
      // kept apart because the comparison below is bit for bit, and a shorter formula could round
      // differently.
      for (int k = 0; k < 3; ++k) mx = std::max(mx, inv[k] = 1.0f / kColour.neutral[k]);
      float m[3], mn = 2;
      for (int k = 0; k < 3; ++k) mn = std::min(mn, m[k] = inv[k] / mx);
      for (int k = 0; k < 3; ++k) gain[k] = (m[k] / mn) / 1.0f;
    }
    std::vector<std::array<float, 3>> expect(c.w * c.h);
    for (size_t i = 0; i < c.w * c.h; ++i)
      for (int k = 0; k < 3; ++k) {
        // A monochrome sample is expected in all three channels, hence channel 0 for each k.
        float v = half_round_trip(im.px[i * c.spp + (c.spp == 3 ? k : 0)]);
        float o = (v - 0.0f) * gain[k];
        // The finite test catches NaN and the infinity that 70000 turns into as a half; the
        // maximum then lifts negative values to 0.
        expect[i][k] = std::isfinite(o) ? std::max(o, 0.0f) : 0.0f;
      }
    ASSERT_EQ(full->pixels.size(), expect.size());
    // The 12 bytes are the three floats of a pixel. Comparing bytes is stricter than ==, under
    // which 0.0 and -0.0 are equal.
    for (size_t i = 0; i < expect.size(); ++i)
      ASSERT_EQ(std::memcmp(&full->pixels[i], &expect[i], 12), 0) << "pixel " << i << " of " << c.w << "x" << c.h;
    EXPECT_EQ(full->meta.mono, !c.colour);
    EXPECT_EQ(full->meta.dng_colour.has_value(), c.colour);
    // The reader hands back the text without the name and zero byte that the writer puts in front.
    EXPECT_EQ(std::string(full->meta.private_text.begin(), full->meta.private_text.end()), "develop=1\nexposure=0.5");
    EXPECT_EQ(full->meta.make, "Kestrava");
    EXPECT_EQ(full->meta.lens, "50 mm");
    EXPECT_FLOAT_EQ(full->meta.aperture, 5.6f);
    EXPECT_FLOAT_EQ(full->meta.baseline_ev, 0.25f);

    auto half = read_linear_dng(b, true, true);
    ASSERT_TRUE(half);
    // Halving drops an odd last row or column, but a side never falls below 1: 257 x 1 becomes 128
    // x 1, and 3 x 513 becomes 1 x 256.
    const size_t hw = std::max<size_t>(1, c.w / 2), hh = std::max<size_t>(1, c.h / 2);
    ASSERT_EQ(half->meta.width, hw);
    ASSERT_EQ(half->meta.height, hh);
    for (size_t y = 0; y < hh; ++y)
      for (size_t x = 0; x < hw; ++x)
        for (int k = 0; k < 3; ++k) {
          // The clamp matters for a side of 1: with a height of 1, y1 is 0, so the same row enters
          // the average twice.
          size_t x1 = std::min(2 * x + 1, c.w - 1), y1 = std::min(2 * y + 1, c.h - 1);
          // The average is taken from the balanced, cleaned pixels, so a special value counts as 0
          // and does not spoil its neighbours. The order of the additions matters, since the
          // result is compared exactly.
          float e = (expect[2 * y * c.w + 2 * x][k] + expect[2 * y * c.w + x1][k] + expect[y1 * c.w + 2 * x][k] +
                     expect[y1 * c.w + x1][k]) *
                    0.25f;
          ASSERT_EQ(half->pixels[y * hw + x][k], e);
        }
    // Metadata only: sizes, no pixels.
    auto meta = read_linear_dng(b, true, false);
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->pixels.empty());
    EXPECT_EQ(meta->meta.width, hw);
  }
}

TEST(LinearDngRoundTrip, NeutralBalanceAndMonochrome) {
  Image rgb{1, 1, 3, {1, 1, 1}};
  auto r = read_linear_dng(write(rgb, kColour), false, true);
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->pixels[0][0], 2.0f);
  EXPECT_FLOAT_EQ(r->pixels[0][1], 1.0f);
  EXPECT_FLOAT_EQ(r->pixels[0][2], 1.25f);
  // The stored multipliers are scaled so that the largest is 1: 2, 1, 1.25 become 1, 0.5, 0.625.
  // The pixels above use gains scaled so that the smallest is 1.
  EXPECT_FLOAT_EQ(r->meta.as_shot_mul[1], 0.5f);
  Image mono{2, 2, 1, {0.25f, 0.5f, 0.75f, 1.0f}};
  auto m = read_linear_dng(write(mono, std::nullopt), false, true);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->meta.mono);
  EXPECT_FALSE(m->meta.camera_space);
  EXPECT_EQ(m->meta.as_shot_mul, (std::array<float, 3>{1, 1, 1}));
  // Pixel 2 is the first of the second row. 0.75 is exact as a half, so plain equality holds.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(m->pixels[2][k], 0.75f);
}

// Debian's LibRaw 0.20.2 is built without zlib, so its tools cannot inflate the deflate tiles of any DNG; what
// they can check, the file's structure and metadata, must pass without a warning.
TEST(LinearDngRoundTrip, LibRawAndExiftoolOpenTheFileWithoutWarnings) {
  auto dir = temp_dir();
  Image im = noise_image(300, 260, 3, 5);
  for (auto& v : im.px) v *= 0.5f;
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {{"rgb.dng", write(im, kColour)},
               {"mono.dng", write(Image{300, 260, 1, std::vector<float>(300 * 260, 0.3f)}, std::nullopt)}};
  for (const auto& c : cases) {
    auto path = dir / c.name;
    write_file(path, c.bytes);
    std::string out;
    int rc = run("exiftool -validate -warning -a " + path.string(), &out);
    EXPECT_EQ(rc, 0) << out;
    // The exit code alone is not enough: the verdict and any warnings are looked for in the
    // printed text.
    EXPECT_NE(out.find("Validate                        : OK"), std::string::npos) << c.name << ":\n" << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << c.name << ":\n" << out;
    rc = run("raw-identify -v " + path.string(), &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("DNG Version: 1.4.0.0"), std::string::npos) << out;
    EXPECT_NE(out.find("Image size:   300 x 260"), std::string::npos) << out;
    // The missing first letters let one pattern match both "Error" and "error".
    for (const char* bad : {"Cannot", "rror", "arning", "nsupported"})
      EXPECT_EQ(out.find(bad), std::string::npos) << c.name << ":\n" << out;
  }
}

// A hand-made linear DNG of the integer variant: 16-bit RGBA strips with levels.
static Bytes integer_dng(size_t w, size_t h, bool big, std::vector<double> black, std::vector<double> repeat,
                         const std::vector<uint16_t>& samples, size_t rows_per_strip) {
  std::vector<Bytes> strips;
  const size_t row_bytes = w * 4 * 2;
  // The last strip may have fewer rows: 3 rows at 2 per strip give strips of 2 rows and 1.
  for (size_t y0 = 0; y0 < h; y0 += rows_per_strip) {
    Bytes s;
    for (size_t y = y0; y < std::min(h, y0 + rows_per_strip); ++y)
      for (size_t i = 0; i < w * 4; ++i) {
        uint16_t v = samples[y * w * 4 + i];
        if (big) {
          s.push_back(uint8_t(v >> 8));
          s.push_back(uint8_t(v));
        } else {
          s.push_back(uint8_t(v));
          s.push_back(uint8_t(v >> 8));
        }
      }
    strips.push_back(std::move(s));
  }
  (void)row_bytes;
  // The entries 273 and 279 carry no values here; the strips themselves go to build_tiff as
  // separate blocks.
  std::vector<Entry> e = {ent(256, 4, {double(w)}), ent(257, 4, {double(h)}), ent(258, 3, {16, 16, 16, 16}),
                          ent(262, 3, {34892}), ent(273, 4, {}), ent(277, 3, {4}), ent(278, 4, {double(rows_per_strip)}),
                          ent(279, 4, {}), ent(50714, 4, black), ent(50717, 4, {4095, 4095, 4095, 1023}),
                          srat(50721, {1, 0, 0, 0, 1, 0, 0, 0, 1}), rat(50728, {1, 1, 1})};
  e.push_back(Entry{50706, 1, {}, {}, {1, 4, 0, 0}});
  // With an empty list the tag is left out altogether, so both forms of the file can be made.
  if (!repeat.empty()) e.push_back(ent(50713, 3, repeat));
  return build_tiff(e, strips, big);
}

TEST(LinearDngReader, IntegerVariantLevelsFourthChannelAndByteOrder) {
  const size_t w = 3, h = 3;
  std::vector<uint16_t> s(w * h * 4);
  // The product is taken before the remainder, so the samples climb by 37: s[0] is 100 and s[2] is
  // 174.
  for (size_t i = 0; i < s.size(); ++i) s[i] = uint16_t(100 + 37 * i % 4000);
  s[3] = 1023;  // full fourth channel
  for (bool big : {false, true}) {
    auto d = read_linear_dng(integer_dng(w, h, big, {10, 20, 30, 40}, {}, s, 2), false, true);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->channel4);
    // Per-channel black; white 4095 per channel (1023 for the fourth).
    EXPECT_FLOAT_EQ(d->pixels[0][0], (float(s[0]) - 10.0f) * (1.0f / 4085.0f));
    EXPECT_FLOAT_EQ(d->pixels[0][2], (float(s[2]) - 30.0f) * (1.0f / 4065.0f));
    // The fourth channel comes back as 16-bit integers: 1023 is its white level, so it maps to
    // 65535.
    EXPECT_EQ((*d->channel4)[0], 65535);
    auto half = read_linear_dng(integer_dng(w, h, big, {10, 20, 30, 40}, {}, s, 2), true, true);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->meta.width, 1u);
  }
  // BlackLevelRepeatDim 2, 2: the first black value for every channel.
  auto d = read_linear_dng(integer_dng(w, h, false, {10, 20, 30, 40}, {2, 2}, s, 3), false, true);
  ASSERT_TRUE(d);
  // Now 10 is subtracted from the third channel too: 164 / 4085, about 0.040, where the
  // per-channel reading gave 0.035.
  EXPECT_FLOAT_EQ(d->pixels[0][2], (float(s[2]) - 10.0f) * (1.0f / 4085.0f));
  // A strip shorter than its rows: no result.
  Bytes bad = integer_dng(w, h, false, {0}, {}, s, 3);
  bad.resize(bad.size() - 4);
  EXPECT_FALSE(read_linear_dng(bad, false, true));
}

// A float linear DNG with a chosen tile geometry and a given list of tile blocks.
static Bytes float_dng(double tw, double th, size_t w, size_t h, const std::vector<Bytes>& tiles, size_t spp = 1,
                       std::vector<double> colour_matrix = {}) {
  // Round brackets make spp copies of the value; braces would make a list of two numbers.
  std::vector<double> bits(spp, 16), fmt(spp, 3);
  std::vector<Entry> e = {ent(256, 4, {double(w)}), ent(257, 4, {double(h)}), ent(258, 3, bits), ent(259, 3, {8}),
                          ent(262, 3, {34892}), ent(277, 3, {double(spp)}), ent(317, 3, {3}), ent(322, 4, {tw}),
                          ent(323, 4, {th}), ent(324, 4, {}), ent(325, 4, {}), ent(339, 3, fmt)};
  e.push_back(Entry{50706, 1, {}, {}, {1, 4, 0, 0}});
  if (!colour_matrix.empty()) e.push_back(srat(50721, colour_matrix));
  // The last two arguments name the entries that belong to the blocks, tiles here in place of
  // strips.
  return build_tiff(e, tiles, false, 324, 325);
}

static Bytes zlib(const Bytes& raw) {
  // The variable first gives zlib the room available, the worst case for this input, and
  // afterwards holds the length really written, to which the buffer is cut.
  uLongf n = compressBound(uLong(raw.size()));
  Bytes out(n);
  compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6);
  out.resize(n);
  return out;
}

TEST(LinearDngReader, HostileAndDamagedFilesGiveNoResult) {
  Image im = noise_image(300, 200, 3, 9);
  const Bytes good = write(im, kColour);
  // The undamaged file must read, or the refusals below would prove nothing about the damage.
  ASSERT_TRUE(read_linear_dng(good, false, true));
  Ifd ifd0 = read_ifd(good, 8);
  const size_t tile_offsets = ifd0.entries[324].second;

  std::vector<std::pair<std::string, Bytes>> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 8)});
  cases.push_back({"truncated", Bytes(good.begin(), good.begin() + good.size() / 2)});
  cases.push_back({"bigtiff", [&] { Bytes b = good; b[2] = 43; return b; }()});
  cases.push_back({"mixed byte order", [&] { Bytes b = good; b[1] = 'M'; return b; }()});
  // The directory offset becomes 0x00FFFFF0, nearly 16.8 million, far more than this file's
  // length.
  cases.push_back({"ifd past end", [&] { Bytes b = good; b[4] = 0xF0; b[5] = 0xFF; b[6] = 0xFF; return b; }()});
  cases.push_back({"tile offset past end", [&] {
                     Bytes b = good;
                     // This is the highest byte of the first tile's offset, which moves the tile
                     // past 2 GB.
                     b[tile_offsets + 3] = 0x7F;
                     return b;
                   }()});
  cases.push_back({"corrupt tile stream", [&] {
                     Bytes b = good;
                     size_t at = u32(b, tile_offsets);
                     // The first two bytes, the zlib header, stay as they are, so the damage is
                     // met inside the compressed data.
                     for (size_t i = 2; i < 40; ++i) b[at + i] ^= 0x5A;
                     return b;
                   }()});
  cases.push_back({"colour matrix of zeros", float_dng(256, 256, 4, 4, {zlib(Bytes(256 * 256 * 6, 0))}, 3,
                                                       {0, 0, 0, 0, 0, 0, 0, 0, 0})});
  // The same tile as in the case before, this time with no matrix at all.
  cases.push_back({"three samples without colour", float_dng(256, 256, 4, 4, {zlib(Bytes(256 * 256 * 6, 0))}, 3)});
  cases.push_back({"tile side over 65536", float_dng(65537, 1, 4, 4, {zlib(Bytes(100, 0))})});
  cases.push_back({"truncated zlib stream", [&] {
                     Bytes z = zlib(Bytes(256 * 256 * 2, 3));
                     z.resize(z.size() / 2);
                     return float_dng(256, 256, 4, 4, {z});
                   }()});
  // Each file is tried at full and at half size.
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(read_linear_dng(bytes, false, true)) << name;
    EXPECT_FALSE(read_linear_dng(bytes, true, true)) << name;
  }
  // An EXIF pointer past what 64 bits hold (a DOUBLE of 1e92) points at no directory: the image still reads, with
  // the EXIF directory's values left out.
  {
    Bytes far = good;
    const auto it = std::find(ifd0.order.begin(), ifd0.order.end(), uint16_t(34665));
    ASSERT_NE(it, ifd0.order.end());
    // The entry's place in the file comes from its position in `order`; the map does not know it.
    const size_t e = ifd0.offset + 2 + 12 * size_t(it - ifd0.order.begin());
    const double huge = 1e92;
    const uint32_t at = uint32_t(far.size());
    // These bytes replace the entry after its tag: type 12 (DOUBLE), a count of 1, and the offset
    // of the 8 bytes appended below.
    const uint8_t entry_tail[10] = {12, 0, 1, 0, 0, 0, uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16),
                                    uint8_t(at >> 24)};
    std::copy(entry_tail, entry_tail + 10, far.begin() + long(e + 2));
    far.resize(far.size() + 8);
    std::memcpy(far.data() + at, &huge, 8);
    auto read = read_linear_dng(far, false, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->meta.iso, 0.0f);
    EXPECT_EQ(read_linear_dng(good, false, false)->meta.iso, 200.0f);
  }
  // Monochrome with no colour tags is read; a stream ending early inside a complete zlib stream leaves zeros.
  Bytes half_tile = zlib(Bytes(256 * 128 * 2, 0x3C));
  auto mono = read_linear_dng(float_dng(256, 256, 4, 4, {half_tile}), false, true);
  ASSERT_TRUE(mono);
}

TEST(LinearDngReader, TileSizesAreBoundedByTheAllowanceBeforeAllocation) {
  // A tiny file that claims 65536 x 65536 tiles of 8 samples of 32 bits (137 GB a tile) for a 4 x 4 image.
  std::vector<double> bits(8, 32), fmt(8, 3);
  std::vector<Entry> e = {ent(256, 4, {4}), ent(257, 4, {4}), ent(258, 3, bits), ent(259, 3, {8}), ent(262, 3, {34892}),
                          ent(277, 3, {8}), ent(322, 4, {65536}), ent(323, 4, {65536}), ent(324, 4, {}), ent(325, 4, {}),
                          ent(339, 3, fmt), srat(50721, {1, 0, 0, 0, 1, 0, 0, 0, 1})};
  e.push_back(Entry{50706, 1, {}, {}, {1, 4, 0, 0}});
  Bytes huge = build_tiff(e, {zlib(Bytes(64, 0))}, false, 324, 325);
  EXPECT_FALSE(read_linear_dng(huge, false, true));
  EXPECT_FALSE(read_linear_dng(huge, false, false)) << "refused as invalid geometry, pixels asked or not";
  // Within the allowance a small file still reads; with an allowance below one tile it does not.
  Image im = noise_image(64, 64, 1, 3);
  Bytes ok = write(im, std::nullopt);
  // The sum is one tile of 131072 bytes, full size although the image is 64 x 64, and 12 bytes for
  // each of the 4096 output pixels. The next call allows one byte less than the tile.
  EXPECT_TRUE(read_linear_dng(ok, false, true, 256 * 256 * 2 + 64 * 64 * 12));
  EXPECT_FALSE(read_linear_dng(ok, false, true, 256 * 256 * 2 - 1));
}

TEST(LinearDngReader, BigEndianFloatFileReadsTheSame) {
  // A hand-made big-endian uncompressed 32-bit float strip file with predictor 1.
  const size_t w = 5, h = 3;
  std::vector<float> v(w * h);
  for (size_t i = 0; i < v.size(); ++i) v[i] = 0.1f * float(i);
  for (bool big : {false, true}) {
    Bytes strip;
    for (float f : v) {
      uint32_t b;
      std::memcpy(&b, &f, 4);
      // The most significant byte goes first in the big-endian file and last in the other.
      for (int k = 0; k < 4; ++k) strip.push_back(uint8_t(b >> (8 * (big ? 3 - k : k))));
    }
    // Compression, predictor, samples per pixel and rows per strip are not given, so the reader
    // has to fall back on its defaults.
    std::vector<Entry> e = {ent(256, 4, {double(w)}), ent(257, 4, {double(h)}), ent(258, 3, {32}), ent(262, 3, {34892}),
                            ent(273, 4, {}), ent(279, 4, {}), ent(339, 3, {3})};
    e.push_back(Entry{50706, 1, {}, {}, {1, 4, 0, 0}});
    auto d = read_linear_dng(build_tiff(e, {strip}, big), false, true);
    ASSERT_TRUE(d) << big;
    // 32-bit samples do not pass through a half, so even 0.1 must come back exactly.
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(d->pixels[i][1], v[i]);
  }
}

TEST(LinearDngWriter, SavesAtomically) {
  auto dir = temp_dir() / "save";
  // Files left by an earlier run would upset the count at the end.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Image im = noise_image(20, 10, 3, 4);
  DngDesc d = desc_for(im);
  DngPixels p{DngPixels::Kind::Rgb, im.px};
  auto target = dir / "merge.dng";
  // The target already exists, so the save has to replace it.
  write_file(target, Bytes{1, 2, 3});
  ASSERT_TRUE(save_linear_dng(target, d, p, kColour).ok());
  EXPECT_EQ(read_file(target), write(im, kColour));
  // A missing folder fails with NotFound and leaves nothing behind.
  auto r = save_linear_dng(dir / "missing" / "x.dng", d, p, kColour);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FileErrorKind::NotFound);
  // Only merge.dng may remain; a temporary file left by either save would make the count 2.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}
