// CMYK and Lab files and the conversions of decoded samples into rasters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>

#include "io/cmyk_lab_read.h"
#include "io/decoded_raster.h"
#include "io/image_open.h"
#include "io/tiff_build.h"
#include "io/tiff_source.h"
#include "raster/job.h"
#include "support/io_fixture.h"

using namespace io_test;

// ImageMagick writes one flat Lab image as little-endian, big-endian and 64-bit-offset TIFF. For
// each, the directory prescan must find the photometric entry and the full open must report Lab.
// All three reuse one path, so the previous file is removed first and a failed write cannot pass
// on old data.
TEST(LabTiff, OpensAsLabAndPatchedPhotometricOpensAsRgb) {
  TempDir d;
  for (std::string spec : {"", "-define tiff:endian=msb ", "TIFF64:"}) {
    SCOPED_TRACE(spec);
    auto f = d / "lab.tif";
    std::filesystem::remove(f);
    std::string cmd = "convert -size 4x3 xc:'rgb(200,100,50)' -colorspace Lab ";
    // "TIFF64:" is a format prefix that has to touch the file name, so it stays outside the quoted
    // path; the other two specs are options placed before it.
    cmd += spec == "TIFF64:" ? "TIFF64:" + q(f) : spec + q(f);
    ASSERT_EQ(run(cmd), 0);
    auto lab = io::find_lab_photometric(f);
    ASSERT_TRUE(lab.has_value());
    EXPECT_EQ(lab->lab_kind, 8);
    EXPECT_EQ(lab->big_endian, spec == "-define tiff:endian=msb ");
    auto r = io::open_image_file(f);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(r->lab);
    EXPECT_FALSE(r->gray);
    // rgb(200,100,50) is about L 52, a 33, b 50 (D65 against D50 moves these a little).
    Rgba16 p = r->pixels.pixel_at(1, 1);
    // L spans 0..100 over the 16-bit range, while a and b are stored shifted up by 128: a = 33 is
    // held as (33 + 128) * 257 = 41377, which these formulas turn back into 33.
    EXPECT_NEAR(p.r / 65535.0 * 100.0, 52.0, 4.0);
    EXPECT_GT(p.g / 65535.0 * 255.0 - 128.0, 20.0);
    EXPECT_GT(p.b / 65535.0 * 255.0 - 128.0, 35.0);
    // The same file with photometric 2 opens through the general decode as RGB.
    auto bytes = read_bytes(f);
    // patch_at is the file offset of the two-byte photometric value, so the bytes for 2 follow the
    // file's byte order: 02 00 when little-endian, 00 02 when big-endian.
    bytes[lab->patch_at] = lab->big_endian ? 0 : 2;
    bytes[lab->patch_at + 1] = lab->big_endian ? 2 : 0;
    write_bytes(d / "rgb.tif", bytes);
    EXPECT_FALSE(io::find_lab_photometric(d / "rgb.tif").has_value());
    auto g = io::open_image_file(d / "rgb.tif");
    ASSERT_TRUE(g.ok()) << g.error().message;
    EXPECT_FALSE(g->lab);
  }
}

TEST(LabTiff, PatchedReaderReplacesBytesAcrossReadsAndSeeks) {
  TempDir d;
  std::vector<uint8_t> b(20000);
  // The pattern gives 63, 70 and 77 at offsets 9, 10 and 11, none equal to the patch bytes, so a
  // missed or misplaced patch shows.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7);
  write_bytes(d / "f.bin", b);
  auto r = io::PatchedFileReader::open(d / "f.bin", 9, 0xAA, 0xBB);
  ASSERT_TRUE(r);
  uint8_t buf[16];
  EXPECT_EQ(r->read(buf, 10), 10);  // ends right after the first patched byte
  EXPECT_EQ(buf[9], 0xAA);
  EXPECT_EQ(r->read(buf, 1), 1);
  EXPECT_EQ(buf[0], 0xBB);
  // Going back over bytes already read must patch them again: the replacement is tied to the file
  // offset, not to the first pass.
  EXPECT_EQ(r->seek(0, SEEK_SET), 0);
  std::vector<uint8_t> big(9000);
  EXPECT_EQ(r->read(big.data(), big.size()), 9000);  // bypasses the buffer, still patched
  EXPECT_EQ(big[9], 0xAA);
  EXPECT_EQ(big[10], 0xBB);
  EXPECT_EQ(big[11], b[11]);
  EXPECT_EQ(r->seek(19998, SEEK_SET), 19998);
  // Only two bytes remain from 19998, so the read comes back short, and the next one reports the
  // end as 0 rather than an error.
  EXPECT_EQ(r->read(buf, 16), 2);
  EXPECT_EQ(r->read(buf, 16), 0);
}

TEST(LabTiff, PrescanLimitsAndVersions) {
  // A classic directory whose photometric entry comes after 4096 other entries is not seen.
  std::vector<uint8_t> f(8 + 2 + 4200 * 12 + 4, 0);
  // A little-endian classic header: "II", version 42, first directory at offset 8. The directory
  // opens with its two-byte entry count, so the entries start at offset 10.
  f[0] = f[1] = 'I';
  f[2] = 42;
  f[4] = 8;
  f[8] = uint8_t(4200 & 255);
  f[9] = uint8_t(4200 >> 8);
  // Writes the tag and the low byte of the value into a 12-byte entry. Type and count stay zero,
  // so the lookup below has to succeed without them.
  auto entry = [&](size_t i, uint16_t tag, uint16_t v) {
    size_t at = 10 + i * 12;
    f[at] = uint8_t(tag);
    f[at + 1] = uint8_t(tag >> 8);
    f[at + 8] = uint8_t(v);
  };
  for (size_t i = 0; i < 4200; ++i) entry(i, 300, 0);
  entry(4100, 262, 8);
  auto read_at = [&](uint64_t off, uint8_t* dst, size_t n) {
    // The offset is tested first so that the subtraction cannot wrap, as off + n could for a huge
    // offset.
    if (off > f.size() || n > f.size() - off) return false;
    std::memcpy(dst, f.data() + off, n);
    return true;
  };
  EXPECT_FALSE(io::find_lab_photometric_in(read_at).has_value());
  // The late entry becomes filler again, leaving entry 5 as the only match. Its value sits at 10 +
  // 60 + 8 = 78.
  entry(4100, 300, 0);
  entry(5, 262, 9);
  auto lab = io::find_lab_photometric_in(read_at);
  ASSERT_TRUE(lab.has_value());
  EXPECT_EQ(lab->lab_kind, 9);
  EXPECT_EQ(lab->patch_at, 10u + 5 * 12 + 8);
  f[2] = 44;  // neither classic nor big
  EXPECT_FALSE(io::find_lab_photometric_in(read_at).has_value());
}

TEST(DecodedRaster, LabConversionValues) {
  // Both encodings end at the same neutral value: signed 0 is shifted to 128, unsigned 128 is
  // kept, and 128 * 257 = 32896.
  const uint8_t s8[] = {255, 0, 0, 0, 128, 128};  // CIE (signed) a = 0; ICC a = 128
  io::LabSamples cie{s8, nullptr, 1, 3, 0, true};
  io::LabSamples icc{s8 + 3, nullptr, 1, 3, 0, false};
  EXPECT_EQ(io::lab_raster(1, 1, cie).pixel_at(0, 0), (Rgba16{65535, 32896, 32896, 65535}));
  EXPECT_EQ(io::lab_raster(1, 1, icc).pixel_at(0, 0).g, 32896);
  // Signed 16-bit a and b are shifted by 32768, so -32768 becomes 0 and 32767 becomes 65535. Alpha
  // is opaque until alpha_valid is set, then the fourth sample is taken unscaled.
  const uint16_t s16[] = {0, 0x8000, 0x7FFF, 9};  // a = -32768, b = 32767, fourth sample not alpha
  io::LabSamples w{nullptr, s16, 1, 4, 0, true};
  EXPECT_EQ(io::lab_raster(1, 1, w).pixel_at(0, 0), (Rgba16{0, 0, 65535, 65535}));
  w.alpha_valid = 1;
  EXPECT_EQ(io::lab_raster(1, 1, w).pixel_at(0, 0).a, 9);
}

TEST(DecodedRaster, CmykConversionValues) {
  // JPEG samples are only widened by 257, without inversion: 128 gives 32896. K is repeated over
  // r, g and b of the second raster.
  const uint8_t b[] = {0, 255, 128, 64};
  auto [c, k] = io::cmyk_jpeg_rasters(1, 1, b, false);
  EXPECT_EQ(c.pixel_at(0, 0), (Rgba16{0, 65535, 32896, 65535}));
  EXPECT_EQ(k.pixel_at(0, 0), (Rgba16{16448, 16448, 16448, 65535}));
  // Full luma with neutral chroma is RGB white; YCCK holds the complement of CMY, so C, M and Y
  // come out as 0.
  const uint8_t y[] = {255, 128, 128, 0};
  EXPECT_EQ(io::cmyk_jpeg_rasters(1, 1, y, true).first.pixel_at(0, 0), (Rgba16{0, 0, 0, 65535}));
  // Two pixels of C, M, Y, K and alpha. Float ink is inverted into light and clamped: 0 gives
  // 65535, 0.5 rounds to 32768, 1 gives 0, and -0.2 counts as no ink. Alpha is not inverted.
  const float f[] = {0, 0.5f, 1, 1, 0.5f, -0.2f, 0, 0, 0, 1};
  auto [c2, k2] = io::cmyk_float_rasters(2, 1, f, 5);
  EXPECT_EQ(c2.pixel_at(0, 0), (Rgba16{65535, 32768, 0, 32768}));
  EXPECT_EQ(k2.pixel_at(0, 0), (Rgba16{0, 0, 0, 32768}));
  EXPECT_EQ(c2.pixel_at(1, 0).r, 65535);
  // A cancelled job leaves every tile the shared zero tile.
  auto job = Job::create();
  job->cancel();
  RasterRgba16 blank = job::run(job, false, [&] { return io::lab_raster(600, 300, io::LabSamples{std::vector<uint8_t>(600 * 300 * 3, 200).data(), nullptr, 600, 3, 0, true}); });
  for (auto& t : blank.tiles) EXPECT_EQ(t.data()[0], Rgba16{});
}

TEST(DecodedRaster, InterleavedAndOpaque) {
  const uint8_t s[] = {0, 128, 255, 7};
  auto r = io::rgba16_from_interleaved(2, 1, s, 2);
  EXPECT_EQ(r.pixel_at(0, 0), (Rgba16{0, 0, 0, 32896}));
  EXPECT_EQ(r.pixel_at(1, 0), (Rgba16{65535, 65535, 65535, 7 * 257}));
  std::vector<uint8_t> wide(300 * 3, 9);
  auto w = io::rgba16_from_interleaved(300, 1, wide.data(), 3);
  EXPECT_EQ(w.tiles_x, 2u);
  // Tiles are 256 wide, so x = 300 falls in the second tile at column 300 - 256 = 44.
  EXPECT_EQ(w.tiles[1].data()[44], Rgba16{});  // x = 300, beyond the image
  // Only the tile holding the translucent pixel is copied.
  std::vector<uint8_t> px(512 * 256 * 4, 255);
  // Pixel (511, 255) is the last one of the second tile, so a scan that stops early would miss it.
  px[(255 * 512 + 511) * 4 + 3] = 0;
  auto two = io::rgba16_from_interleaved(512, 256, px.data(), 4);
  RasterRgba16 op = two;
  io::make_opaque(op);
  EXPECT_TRUE(op.tiles[0].same_buffer(two.tiles[0]));
  EXPECT_FALSE(op.tiles[1].same_buffer(two.tiles[1]));
  EXPECT_EQ(op.pixel_at(511, 255).a, 65535);
}

// Tiles inside the image are not cleared before the samples are written: every sample of every tile must come
// out as from cleared tiles (the edge tiles' margins zero, a cancelled conversion all zero), also when the tiles
// reuse buffers that held other pixels.
TEST(DecodedRaster, EveryTileSampleWhateverTheBuffersHeld) {
  // The tiles are released together when held goes out of scope, so the next conversion can be
  // handed buffers full of non-zero pixels. The largest case below needs 3 x 3 = 9 tiles, well
  // under 48.
  auto leave_dirty_buffers = [] {
    std::vector<Tile<Rgba16>> held;
    for (int i = 0; i < 48; ++i) held.push_back(Tile<Rgba16>::filled(Rgba16{0xABCD, 0x1234, 0x5678, 0x9ABC}));
  };
  struct Case {
    uint64_t w, h;
    unsigned n;
    bool wide;
  };
  // Sizes sit on and around tile borders: 256 x 256 has no margin, 257 x 255 leaves a second tile
  // with one used column, and 700 x 520 has margins on both sides.
  const Case cases[] = {{1, 1, 3, false},   {256, 256, 4, false}, {257, 255, 1, false}, {513, 300, 2, false},
                        {300, 513, 3, true}, {512, 257, 4, true},  {255, 1, 1, true},    {700, 520, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " n=" + std::to_string(c.n) +
                 (c.wide ? " 16-bit" : " 8-bit"));
    const size_t count = c.w * c.h * c.n;
    std::vector<uint8_t> s8(count);
    std::vector<uint16_t> s16(count);
    for (size_t i = 0; i < count; ++i) {
      // The multiplier is odd, so 65536 consecutive 16-bit samples all differ, and a swapped or
      // shifted sample is noticed.
      s16[i] = uint16_t(i * 40503u + 17u);
      s8[i] = uint8_t(s16[i] >> 8);
    }
    auto sample = [&](uint64_t x, uint64_t y, unsigned k) -> uint16_t {
      const size_t i = (y * c.w + x) * c.n + k;
      return c.wide ? s16[i] : uint16_t(s8[i] * 257);
    };
    auto expected = [&](uint64_t x, uint64_t y) {
      if (x >= c.w || y >= c.h) return Rgba16{};
      switch (c.n) {
        case 1: return Rgba16{sample(x, y, 0), sample(x, y, 0), sample(x, y, 0), 65535};
        case 2: return Rgba16{sample(x, y, 0), sample(x, y, 0), sample(x, y, 0), sample(x, y, 1)};
        case 3: return Rgba16{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), 65535};
        default: return Rgba16{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), sample(x, y, 3)};
      }
    };
    auto convert = [&] {
      return c.wide ? io::rgba16_from_interleaved(c.w, c.h, s16.data(), c.n)
                    : io::rgba16_from_interleaved(c.w, c.h, s8.data(), c.n);
    };
    leave_dirty_buffers();
    const RasterRgba16 r = convert();
    size_t wrong = 0;
    for (uint64_t ty = 0; ty < r.tiles_y; ++ty)
      for (uint64_t tx = 0; tx < r.tiles_x; ++tx) {
        const Rgba16* t = r.tiles[ty * r.tiles_x + tx].data();
        // Walks whole tiles, margins included. Mismatches are counted instead of asserted one by
        // one, since the largest case compares 9 * 65536 samples.
        for (uint64_t y = 0; y < TILE_SIDE; ++y)
          for (uint64_t x = 0; x < TILE_SIDE; ++x)
            wrong += !(t[y * TILE_SIDE + x] == expected(tx * TILE_SIDE + x, ty * TILE_SIDE + y));
      }
    EXPECT_EQ(wrong, 0u);
    // Cancelled: nothing converted, nothing left of the buffers' earlier pixels.
    leave_dirty_buffers();
    auto job = Job::create();
    job->cancel();
    const RasterRgba16 blank = job::run(job, false, convert);
    size_t not_zero = 0;
    for (const Tile<Rgba16>& t : blank.tiles)
      for (size_t i = 0; i < TILE_SAMPLES; ++i) not_zero += !(t.data()[i] == Rgba16{});
    EXPECT_EQ(not_zero, 0u);
  }
}

namespace {
// A YCCK JPEG written with libjpeg (ImageMagick writes Adobe CMYK only).
void write_ycck(const std::filesystem::path& p, uint32_t w, uint32_t h, const uint8_t cmyk_light[4]) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  // The error handler has to be in place before jpeg_create_compress, which already reports its
  // own failures through it.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(p.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // Defaults are derived from in_color_space, so that is set first. They would pick plain CMYK for
  // the file and overwrite an earlier choice, so YCCK is selected afterwards.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_YCCK);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(w * 4);
  for (uint32_t x = 0; x < w; ++x) std::memcpy(&row[x * 4], cmyk_light, 4);
  while (c.next_scanline < h) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Finishing writes the remaining buffered data through f, so the file is closed only after it.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}
}  // namespace

TEST(CmykFiles, TiffAndJpegOpenWithKPlane) {
  TempDir d;
  ASSERT_EQ(run("convert -size 6x4 xc:'cmyk(0,255,255,0)' -depth 16 " + q(d / "c16.tif")), 0);
  auto t = io::open_image_file(d / "c16.tif");
  ASSERT_TRUE(t.ok()) << t.error().message;
  ASSERT_TRUE(t->k_plane.has_value());
  EXPECT_TRUE(t->high_depth);
  // The raster holds light, not ink: no cyan gives r = 65535, and full magenta and yellow give g =
  // b = 0. The K plane reads 65535 for no black ink.
  EXPECT_EQ(t->pixels.pixel_at(2, 2), (Rgba16{65535, 0, 0, 65535}));
  EXPECT_EQ(t->k_plane->pixel_at(2, 2).r, 65535);

  ASSERT_EQ(run("convert -size 6x4 xc:'cmyk(0,255,255,0)' -quality 100 " + q(d / "c.jpg")), 0);
  auto j = io::open_image_file(d / "c.jpg");
  ASSERT_TRUE(j.ok()) << j.error().message;
  ASSERT_TRUE(j->k_plane.has_value());
  EXPECT_FALSE(j->high_depth);
  // JPEG is lossy even at quality 100; 600 allows a little over two 8-bit levels of 257 each.
  EXPECT_NEAR(j->pixels.pixel_at(2, 2).r, 65535, 600);
  EXPECT_NEAR(j->pixels.pixel_at(2, 2).g, 0, 600);

  const uint8_t light[4] = {255, 0, 0, 255};  // cyan and black light full, magenta and yellow ink full
  write_ycck(d / "y.jpg", 8, 8, light);
  auto y = io::open_image_file(d / "y.jpg");
  ASSERT_TRUE(y.ok()) << y.error().message;
  ASSERT_TRUE(y->k_plane.has_value());
  EXPECT_NEAR(y->k_plane->pixel_at(3, 3).r, 65535, 600);

  // An EXIF rotation turns both planes.
  ASSERT_EQ(run("convert -size 6x4 xc:'cmyk(0,255,255,0)' " + q(d / "r.jpg")), 0);
  // Orientation 6 is a quarter turn, so the 6 x 4 image opens 4 wide. A K plane left unturned
  // would no longer line up with the colour.
  ASSERT_EQ(run("exiftool -overwrite_original -Orientation#=6 -n " + q(d / "r.jpg")), 0);
  auto rj = io::open_image_file(d / "r.jpg");
  ASSERT_TRUE(rj.ok());
  EXPECT_EQ(rj->pixels.width, 4u);
  EXPECT_EQ(rj->k_plane->width, 4u);

  // 32-bit float CMYK samples are refused.
  io::TiffBuilder b;
  // A one-pixel uncompressed TIFF: photometric 5 is CMYK, with four 32-bit samples whose format 3
  // means floating point. The file is well formed, so the refusal comes from the sample format
  // alone.
  b.longs(256, {1});
  b.longs(257, {1});
  b.shorts(258, {32, 32, 32, 32});
  b.shorts(259, {1});
  b.shorts(262, {5});
  b.shorts(277, {4});
  b.shorts(339, {3, 3, 3, 3});
  const float ink[4] = {0, 0, 0, 0};
  write_bytes(d / "f.tif", *b.finish(reinterpret_cast<const uint8_t*>(ink), 16, 1, 1));
  auto ft = io::open_image_file(d / "f.tif");
  ASSERT_FALSE(ft.ok());
  EXPECT_EQ(ft.error(), (FileError{"CMYK sample format", FileErrorKind::Unsupported}));
}
