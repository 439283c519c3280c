// Opening image files from content: formats, depths, alpha, orientation, resolution and bad input.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>

#include "io/cmyk_lab_read.h"
#include "io/decoded_raster.h"
#include "io/image_open.h"
#include "io/open_job.h"
#include "io/tiff_build.h"
#include "raster/resample.h"
#include "support/icc_bytes.h"
#include "support/io_fixture.h"

using namespace io_test;

namespace {

Rgba16 px(const io::OpenedImage& im, uint64_t x, uint64_t y) { return im.pixels.pixel_at(x, y); }

// Whole tiles are compared, so the padding past the image's edge in border tiles counts too. Two
// rasters match only if both leave the same values there, not just the same visible pixels.
bool same_tiles(const RasterRgba16& a, const RasterRgba16& b) {
  // The sizes must agree before the loop, which uses a's tile count to index b.tiles.
  if (!a.same_size(b)) return false;
  for (size_t i = 0; i < a.tiles.size(); ++i)
    if (std::memcmp(a.tiles[i].data(), b.tiles[i].data(), TILE_SAMPLES * sizeof(Rgba16)) != 0) return false;
  return true;
}

// A QOI file of literal RGBA chunks, then the end marker.
std::vector<uint8_t> qoi_file(uint32_t w, uint32_t h, const std::vector<std::array<uint8_t, 4>>& pixels, uint8_t ch) {
  std::vector<uint8_t> b = {'q', 'o', 'i', 'f'};
  // Width, then height, each written big-endian from the top byte down: a width of 2 becomes 0, 0,
  // 0, 2.
  for (uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  b.push_back(ch);
  b.push_back(0);
  for (auto& p : pixels) {
    // 0xFF is the tag of a literal RGBA chunk, so each pixel takes five bytes whatever its
    // neighbours are. Two pixels make a file of 14 header bytes + 10 + 8 for the end marker = 32.
    b.push_back(0xFF);
    b.insert(b.end(), p.begin(), p.end());
  }
  for (int i = 0; i < 7; ++i) b.push_back(0);
  b.push_back(1);
  return b;
}

// A 2 x 1 TIFF written directly: RGBA 8-bit with or without ExtraSamples.
std::vector<uint8_t> rgba_tiff(std::optional<uint16_t> extra) {
  io::TiffBuilder t;
  t.longs(256, {2});
  t.longs(257, {1});
  t.shorts(258, {8, 8, 8, 8});
  t.shorts(259, {1});
  t.shorts(262, {2});
  t.shorts(277, {4});
  if (extra) t.shorts(338, {*extra});
  const uint8_t data[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  return std::move(*t.finish(data, 8, 1, 1));
}

}  // namespace

TEST(ImageOpen, ContentDecidesFormatAndDepth) {
  TempDir d;
  // convert picks its encoder from the extension, so the PNG is written under a .png name and only
  // then renamed to .jpg. The name and the content now disagree, and the content has to win.
  ASSERT_EQ(run("convert -size 5x3 xc:'rgb(10,128,255)' " + q(d / "a.jpg.png")), 0);
  std::filesystem::rename(d / "a.jpg.png", d / "png_named.jpg");
  auto r = io::open_image_file(d / "png_named.jpg");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->pixels.width, 5u);
  EXPECT_FALSE(r->high_depth);
  EXPECT_FALSE(r->gray);
  // An 8-bit sample widens by 257, which maps 255 to exactly 65535 and 10 to 2570. The pixel read
  // is the bottom-right one of the 5 x 3 image, and a file without alpha comes out fully opaque.
  EXPECT_EQ(px(*r, 4, 2), (Rgba16{10 * 257, 128 * 257, 255 * 257, 65535}));

  ASSERT_EQ(run("convert -size 4x2 gradient: -depth 16 PNG48:" + q(d / "g16.png")), 0);
  auto r16 = io::open_image_file(d / "g16.png");
  ASSERT_TRUE(r16.ok()) << r16.error().message;
  EXPECT_TRUE(r16->high_depth);

  // A float RGB TIFF: 1.5 and -0.25 are clamped, 0.5 rounds to 32768.
  io::TiffBuilder t;
  t.longs(256, {1});
  t.longs(257, {1});
  t.shorts(258, {32, 32, 32});
  t.shorts(259, {1});
  t.shorts(262, {2});
  t.shorts(277, {3});
  // Tag 339 is the sample format and 3 means IEEE floating point. Without it the 32-bit samples
  // would be read as unsigned integers.
  t.shorts(339, {3, 3, 3});
  const float rgb[3] = {1.5f, 0.5f, -0.25f};
  write_bytes(d / "f.tif", *t.finish(reinterpret_cast<const uint8_t*>(rgb), 12, 1, 1));
  auto rf = io::open_image_file(d / "f.tif");
  ASSERT_TRUE(rf.ok()) << rf.error().message;
  EXPECT_TRUE(rf->high_depth);
  // 0.5 * 65535 is 32767.5 and goes up to 32768. 1.5 stops at 65535, -0.25 at 0, and the absent
  // alpha is opaque.
  EXPECT_EQ(px(*rf, 0, 0), (Rgba16{65535, 32768, 0, 65535}));
}

TEST(ImageOpen, EveryFormatAndLayout) {
  TempDir d;
  // One row per file: what convert is asked to write, and what the opened image must report. Each
  // colour is uniform over the image, so checking a single pixel is enough.
  struct Case {
    // The output name is appended straight to this text. A spec ending in a prefix such as
    // "PNG32:" forces that encoder; one ending in a space leaves the choice to the file's
    // extension.
    std::string make;  // convert output spec
    std::string file;
    bool gray;
    bool alpha;
  };
  const std::vector<Case> cases = {
      {"-size 7x5 xc:'rgba(200,100,50,0.5)' PNG32:", "rgba.png", false, true},
      {"-size 7x5 xc:'rgb(90,90,90)' -define png:color-type=0 PNG:", "gray.png", true, false},
      {"-size 7x5 xc:'rgb(200,100,50)' PNG8:", "pal.png", false, false},
      {"-size 7x5 xc:'rgb(200,100,50)' -quality 95 ", "c.jpg", false, false},
      {"-size 7x5 xc:'rgb(90,90,90)' -colorspace Gray ", "g.jpg", true, false},
      {"-size 7x5 xc:'rgb(200,100,50)' -define webp:lossless=true ", "c.webp", false, false},
      {"-size 7x5 xc:'rgba(200,100,50,0.5)' -define webp:lossless=true ", "a.webp", false, true},
      {"-size 7x5 xc:'rgb(200,100,50)' BMP3:", "c.bmp", false, false},
      {"-size 7x5 xc:'rgba(200,100,50,0.5)' BMP:", "a.bmp", false, true},
      {"-size 7x5 xc:'rgb(200,100,50)' -type Palette BMP3:", "p.bmp", false, false},
      {"-size 7x5 xc:'rgb(200,100,50)' ", "c.ppm", false, false},
      {"-size 7x5 xc:'rgb(200,100,50)' -compress none ", "plain.ppm", false, false},
      {"-size 7x5 xc:'rgb(90,90,90)' ", "g.pgm", true, false},
      {"-size 7x5 xc:'rgb(90,90,90)' -depth 16 ", "g16.pgm", true, false},
      {"-size 7x5 xc:black ", "b.pbm", true, false},
      {"-size 7x5 xc:'rgba(200,100,50,0.5)' ", "a.pam", false, true},
      {"-size 7x5 xc:'rgb(200,100,50)' -compress lzw ", "c.tif", false, false},
      {"-size 7x5 xc:'rgb(200,100,50)' -compress zip -define tiff:tile-geometry=16x16 ", "tiled.tif", false, false},
      {"-size 7x5 xc:'rgb(200,100,50)' TIFF64:", "big.tif", false, false},
      {"-size 7x5 xc:'rgb(90,90,90)' -colorspace Gray -depth 16 ", "g16.tif", true, false},
      {"-size 7x5 xc:'rgb(200,100,50)' -interlace plane ", "planar.tif", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string cmd = "convert " + c.make;
    std::string target = (d / c.file).string();
    if (cmd.back() == ':')
      cmd += "'" + target + "'";
    else
      cmd += "'" + target + "'";
    ASSERT_EQ(run(cmd), 0) << cmd;
    auto r = io::open_image_file(d / c.file);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->pixels.width, 7u);
    EXPECT_EQ(r->pixels.height, 5u);
    EXPECT_EQ(r->gray, c.gray);
    Rgba16 p = px(*r, 3, 2);
    // An alpha of 0.5 is stored as 127 or 128 in 8 bits, which widens to 32639 or 32896. The
    // margin of 400 takes in both but not 126, which is 514 away.
    if (c.alpha)
      EXPECT_NEAR(p.a, 32896, 400);
    else
      EXPECT_EQ(p.a, 65535);
    // The margins are in 16-bit units, where one 8-bit step is 257: 300 lets an opaque colour be
    // off by one step, 600 lets a half-transparent one be off by two. Gray files, c.jpg and c.webp
    // are held only to size, gray flag and alpha.
    if (!c.gray && c.file != "c.jpg" && c.file != "c.webp") {
      EXPECT_NEAR(p.r, 200 * 257, c.alpha ? 600 : 300);
      EXPECT_NEAR(p.g, 100 * 257, c.alpha ? 600 : 300);
    }
  }
}

// A large image converts into tile buffers some of which hold an earlier image's samples (recycled ones): what
// opens is the decoder's output converted directly, sample for sample, with the edge tiles' margins at zero.
TEST(ImageOpen, LargeImagesConvertExactlyIntoRecycledBuffers) {
  TempDir d;
  struct Case {
    std::string make;
    std::string file;
  };
  // Odd sizes of more than 16 tiles: 16-bit with varying alpha, 8-bit colour, 8-bit gray read by another decoder.
  const std::vector<Case> cases = {
      {"-size 1283x1031 plasma:fractal -depth 16 -alpha set -channel A -fx 'i/w' +channel -strip PNG64:", "a16.png"},
      {"-size 1283x1031 plasma:fractal -quality 90 -strip ", "c.jpg"},
      {"-size 1031x1283 gradient:white-black -colorspace Gray -depth 8 -strip ", "g.tif"},
  };
  // The expected raster is decoded from the very file that is then opened, so the plasma may
  // differ from run to run without changing the outcome.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = d / c.file;
    ASSERT_EQ(run("convert " + c.make + q(path)), 0);
    std::vector<uint8_t> bytes = read_bytes(path);
    const std::optional<io::ImageFormat> format = io::guess_format(bytes);
    ASSERT_TRUE(format.has_value());
    // The TIFF decoder works from the path, the others from the bytes in memory. Which one is used
    // follows from the content, not from the extension in the table.
    auto decoder = *format == io::ImageFormat::Tiff ? io::make_tiff_file_decoder(path, io::DecodeLimits{})
                                                    : io::make_decoder(*format, bytes, io::DecodeLimits{});
    ASSERT_TRUE(decoder.ok());
    ASSERT_TRUE((*decoder)->header().icc.empty()) << "a profile would convert what opens";
    auto decoded = (*decoder)->decode();
    ASSERT_TRUE(decoded.ok());
    // This is built before the dirty tiles below exist, so the reference cannot have been
    // converted into one of their buffers.
    const RasterRgba16 want = io::raster_from_decoded_image(*decoded);
    // Freed buffers written all over go back to the recycler, from which the conversion takes them.
    {
      // The inner block matters: the tiles must be destroyed before the open, or their buffers
      // would not be free for reuse. All four channels of the fill are non-zero, so a sample or
      // margin left unwritten by the conversion shows up in the comparison.
      std::vector<Tile<Rgba16>> dirty;
      for (int i = 0; i < 64; ++i) dirty.push_back(Tile<Rgba16>::filled(Rgba16{0x1234, 0x5678, 0x9abc, 0xdef0}));
    }
    auto got = io::open_image_file(path);
    ASSERT_TRUE(got.ok()) << got.error().message;
    ASSERT_EQ(got->pixels.width, want.width);
    ASSERT_EQ(got->pixels.height, want.height);
    ASSERT_EQ(got->pixels.tiles.size(), want.tiles.size());
    // Guards the test itself: an image of few tiles would not put the large-image conversion to
    // work.
    ASSERT_GE(want.tiles.size(), 16u);
    // The comparison runs over all TILE_SAMPLES of a tile, so the margins of the edge tiles are
    // checked along with the visible pixels.
    for (size_t i = 0; i < want.tiles.size(); ++i)
      ASSERT_EQ(std::memcmp(got->pixels.tiles[i].data(), want.tiles[i].data(), TILE_SAMPLES * sizeof(Rgba16)), 0)
          << "tile " << i;
  }
}

// A large PNG or JPEG converts band by band while it decodes, and its reduced copy is made from the bands as they
// arrive: what opens must be exactly the whole conversion of the decoder's output, and the reduced copy exactly
// the document's own reduced copy, on odd sizes, 8 and 16 bits, gray, alpha, and the roads that do not go band
// by band (interlaced, turned, other decoders) or must make the reduced copy again (pixels a profile changed).
// TIFF samples, read straight into place from chunky strips (either byte order, compressed or not) or through a
// buffer (tiles, planes), are those another reader finds.
TEST(ImageOpen, BandByBandOpenEqualsTheWholeConversionAndReducedCopy) {
  TempDir d;
  struct Case {
    std::string make;  // convert arguments before the output file
    std::string file;
    bool reduced;      // converted band by band, its reduced copy kept from the decode
  };
  const std::string plasma = "-size 1283x1031 plasma:fractal -seed 7 ";
  // The profile's path is only text at this point. The file itself is written after the table and
  // before the loop runs the first convert.
  const std::vector<Case> cases = {
      {plasma + "-depth 16 -alpha set -channel A -fx 'i/w' +channel -strip PNG64:", "rgba16.png", true},
      {"-size 1031x1283 gradient:white-black -colorspace Gray -alpha set -channel A -fx 'j/h' +channel -strip "
       "-define png:color-type=4 PNG:", "gray_alpha.png", true},
      {plasma + "-strip PNG24:", "rgb8.png", true},
      {"-size 1031x1283 gradient:white-black -colorspace Gray -depth 16 -strip PNG:", "gray16.png", true},
      // Pixels the gray profile changes after the decode: the reduced copy is made again from them.
      {"-size 1031x1283 gradient:white-black -colorspace Gray -profile " + q(d / "linear_gray.icc") +
           " -define png:exclude-chunks=date,time,gAMA,cHRM,tEXt PNG:",
       "profiled.png", false},
      {plasma + "-strip -interlace PNG PNG24:", "interlaced.png", false},
      // Turned by its orientation after the decode, so converted whole.
      {plasma + "-strip PNG24:", "turned.png", false},
      {plasma + "-quality 90 -strip ", "c.jpg", true},
      {"-size 1031x1283 gradient:white-black -colorspace Gray -quality 85 -strip ", "gray.jpg", true},
      {plasma + "-quality 90 -strip ", "turned.jpg", false},
      {plasma + "-compress none -define tiff:rows-per-strip=37 -strip ", "strips.tif", false},
      {plasma + "-depth 16 -alpha set -channel A -fx 'i/w' +channel -compress none -endian MSB "
                "-define tiff:rows-per-strip=300 -strip ",
       "rgba16_msb.tif", false},
      {"-size 1031x1283 gradient:white-black -colorspace Gray -depth 16 -compress lzw -strip ", "gray16_lzw.tif",
       false},
      {plasma + "-compress none -define tiff:tile-geometry=256x256 -strip ", "tiled.tif", false},
      {plasma + "-compress none -interlace plane -strip ", "planar.tif", false},
      {plasma + "-alpha set -channel A -fx 'j/h' +channel -define tiff:alpha=unspecified -strip ", "extra.tif",
       false},
  };
  // A gray profile of linear light, unlike the sRGB-like curve gray is read with.
  write_bytes(d / "linear_gray.icc", icc_test::gray_profile_bytes(1.0));
  // preview_target is shared by the whole process, so its value is kept here and put back after
  // the loop for the tests that follow.
  const uint64_t side_before = io::preview_target.load();
  // 700 is below both sides of the test images (1031 and 1283), so each reduced copy is a real
  // reduction. It has to be set before the opens below, which make their reduced copies at this
  // size.
  io::preview_target.store(700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = d / c.file;
    ASSERT_EQ(run("convert " + c.make + q(path)), 0);
    // Orientation 6 means a quarter turn clockwise, so a 1283 x 1031 file opens as 1031 x 1283. -n
    // makes exiftool take the value as a number.
    if (c.file.starts_with("turned")) {
      ASSERT_EQ(run("exiftool -overwrite_original -Orientation#=6 -n " + q(path)), 0);
    }
    // The whole conversion of the decoder's output, as it was done before any band.
    std::vector<uint8_t> bytes = read_bytes(path);
    const std::optional<io::ImageFormat> format = io::guess_format(bytes);
    ASSERT_TRUE(format.has_value());
    auto decoder = *format == io::ImageFormat::Tiff ? io::make_tiff_file_decoder(path, io::DecodeLimits{})
                                                    : io::make_decoder(*format, bytes, io::DecodeLimits{});
    ASSERT_TRUE(decoder.ok());
    const bool profiled = !(*decoder)->header().icc.empty();
    // Checks the test files rather than the code under test: a stray profile would make the exact
    // comparison fail, and a lost one would leave the profiled road untested.
    ASSERT_EQ(profiled, c.file == "profiled.png");
    const std::optional<uint8_t> turn = (*decoder)->header().orientation;
    // A missing orientation counts as 1, upright. Only the files whose names begin with "turned"
    // may carry another value.
    ASSERT_EQ(turn.value_or(1) != 1, c.file.starts_with("turned"));
    auto decoded = (*decoder)->decode();
    ASSERT_TRUE(decoded.ok());
    // The turn is applied to the decoded samples before they are converted, so the reference
    // already has its sides swapped when the sizes are compared.
    if (turn) io::apply_orientation(*decoded, *turn);
    RasterRgba16 want = io::raster_from_decoded_image(*decoded);
    // The fourth sample of this file is declared unspecified, so opening does not take it as
    // alpha. The plain conversion keeps it, and the reference has to be made opaque to match.
    if (c.file == "extra.tif") io::make_opaque(want);

    auto got = io::open_image_file(path);
    ASSERT_TRUE(got.ok()) << got.error().message;
    ASSERT_EQ(got->pixels.width, want.width);
    ASSERT_EQ(got->pixels.height, want.height);
    // Without a profile the match must be exact. With one the reference is unconverted, so the two
    // must differ; if they were equal, the case would not show that the reduced copy follows the
    // converted pixels.
    if (!profiled)
      for (size_t i = 0; i < want.tiles.size(); ++i)
        ASSERT_EQ(std::memcmp(got->pixels.tiles[i].data(), want.tiles[i].data(), TILE_SAMPLES * sizeof(Rgba16)), 0)
            << "tile " << i;
    else
      ASSERT_FALSE(same_tiles(got->pixels, want)) << "the profile changes nothing here";
    // convert serves as an independent reader here. PNG64 holds 16-bit RGBA, so neither depth nor
    // channels are lost on the way. extra.tif stays out because its fourth sample is dropped on
    // opening, and another reader need not treat it so.
    if (*format == io::ImageFormat::Tiff && c.file != "extra.tif") {
      // The TIFF's samples as another reader has them, written again as 16-bit PNG.
      ASSERT_EQ(run("convert " + q(path) + " PNG64:" + q(d / "again.png")), 0);
      auto again = io::open_image_file(d / "again.png");
      ASSERT_TRUE(again.ok());
      ASSERT_TRUE(same_tiles(got->pixels, again->pixels));
    }
    // The presence of a reduced copy is how the test sees which road was taken: it is kept only
    // when the bands went through unchanged.
    EXPECT_EQ(got->reduced.has_value(), c.reduced);
    if (got->reduced) {
      EXPECT_EQ(got->reduced_side, 700u);
      const ReducedSize rs = reduced_size(want.width, want.height, 700);
      // The reference is resampled from the opened pixels in one go, with the document's own
      // target size. Equality therefore means that the borders between bands leave no trace in the
      // reduced copy.
      const RasterRgba16 small = resampled_rgba16(got->pixels, rs.width, rs.height);
      ASSERT_EQ(got->reduced->width, small.width);
      ASSERT_EQ(got->reduced->height, small.height);
      for (size_t i = 0; i < small.tiles.size(); ++i)
        ASSERT_EQ(std::memcmp(got->reduced->tiles[i].data(), small.tiles[i].data(), TILE_SAMPLES * sizeof(Rgba16)),
                  0)
            << "reduced tile " << i;
    }

    // The open job's reduced copy is the document's own, whichever way it was made.
    io::OpenRequest req;
    req.path = path;
    req.file_name = c.file;
    io::OpenOutcome out = io::run_open(req);
    auto* opened = std::get_if<io::ImageOpened>(&out);
    ASSERT_TRUE(opened);
    // The reference is made from the full document at the side set above. Ids, active layer, mode,
    // space and resources are compared as well as pixels, since a reduced copy put together by
    // another route could match in its samples and differ in these.
    const Document whole = opened->document.reduced_copy(700).first;
    const Document& r = opened->reduced;
    EXPECT_EQ(r.width, whole.width);
    EXPECT_EQ(r.height, whole.height);
    EXPECT_EQ(r.mode, whole.mode);
    EXPECT_EQ(r.space, whole.space);
    EXPECT_EQ(r.next_id, whole.next_id);
    EXPECT_EQ(r.active, whole.active);
    EXPECT_EQ(*r.resources, *whole.resources);
    // Both layer counts are asserted before layers[0] is touched, and both pixels() pointers
    // before they are followed.
    ASSERT_EQ(r.layers.size(), 1u);
    ASSERT_EQ(whole.layers.size(), 1u);
    EXPECT_EQ(r.layers[0].id, whole.layers[0].id);
    EXPECT_EQ(r.layers[0].name, whole.layers[0].name);
    EXPECT_FALSE(r.layers[0].k_plane.has_value());
    ASSERT_TRUE(r.layers[0].pixels() && whole.layers[0].pixels());
    const RasterRgba16& a = *r.layers[0].pixels();
    const RasterRgba16& b = *whole.layers[0].pixels();
    ASSERT_TRUE(a.same_size(b));
    for (size_t i = 0; i < b.tiles.size(); ++i)
      ASSERT_EQ(std::memcmp(a.tiles[i].data(), b.tiles[i].data(), TILE_SAMPLES * sizeof(Rgba16)), 0)
          << "reduced tile " << i;
  }
  io::preview_target.store(side_before);

  // A decode that fails after some bands were handed over: the error, and nothing read after the samples went.
  ASSERT_EQ(run("convert " + plasma + "-strip PNG24:" + q(d / "cut.png")), 0);
  auto cut = read_bytes(d / "cut.png");
  // Keeping three fifths leaves the header and the first rows whole, so the decode starts well,
  // hands over bands and runs out of data midway.
  cut.resize(cut.size() * 3 / 5);
  write_bytes(d / "cut.png", cut);
  auto r = io::open_image_file(d / "cut.png");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FileErrorKind::Corrupt) << r.error().message;
  // Compressed TIFF strips spoiled past the first ones.
  ASSERT_EQ(run("convert " + plasma + "-compress lzw -define tiff:rows-per-strip=64 -strip " + q(d / "cut.tif")), 0);
  auto spoiled = read_bytes(d / "cut.tif");
  // Only the third quarter of the file is overwritten. Its length does not change and the strips
  // at the front stay good, so the failure comes from decompressing and not from a short read.
  for (size_t i = spoiled.size() / 2; i < spoiled.size() * 3 / 4; ++i) spoiled[i] = 0xFF;
  write_bytes(d / "cut.tif", spoiled);
  r = io::open_image_file(d / "cut.tif");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FileErrorKind::Corrupt) << r.error().message;
}

// A decoder that reports its rows reports each one only once it is final, into the buffer it hands back: what a
// row held when it was reported is what the decode ends with, and every row is reported.
TEST(ImageOpen, RowsReportedDuringADecodeAreFinal) {
  TempDir d;
  const std::string plasma = "-size 331x297 plasma:fractal -seed 5 ";
  // The progressive JPEG is the hard case: its scans refine the same rows again and again, so a
  // row is not final when it is first written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {plasma + "-strip PNG24:", "rgb8.png"},
      {"-size 331x297 gradient:white-black -colorspace Gray -depth 16 -strip PNG:", "gray16.png"},
      {plasma + "-quality 90 -strip ", "rgb.jpg"},
      {plasma + "-quality 90 -sampling-factor 1x1 -interlace JPEG -strip ", "progressive.jpg"},
      {"-size 331x297 gradient:white-black -colorspace Gray -quality 80 -strip ", "gray.jpg"},
  };
  for (const auto& [make, file] : cases) {
    SCOPED_TRACE(file);
    const std::filesystem::path path = d / file;
    ASSERT_EQ(run("convert " + make + q(path)), 0);
    std::vector<uint8_t> bytes = read_bytes(path);
    const std::optional<io::ImageFormat> format = io::guess_format(bytes);
    ASSERT_TRUE(format.has_value());
    auto decoder = io::make_decoder(*format, bytes, io::DecodeLimits{});
    ASSERT_TRUE(decoder.ok());
    ASSERT_TRUE((*decoder)->reports_rows());
    const io::ImageHeader& h = (*decoder)->header();
    // Rows lie one after another with no padding. A row of 331 pixels at 3 bytes each is 993
    // bytes, and row y starts at y * stride. The cast keeps the product in 64 bits.
    const uint64_t stride = uint64_t(h.width) * io::layout_bytes_per_pixel(h.layout);
    // Holds each row as it was at the moment it was reported. The decoder goes on working in its
    // own buffer, so only a separate copy can show a later change.
    std::vector<uint8_t> seen(stride * h.height);
    const void* base = nullptr;
    // Reports give the total number of rows ready from the top, not the number of new ones. A
    // report of 64 followed by one of 128 means that rows 64 to 127 have been added.
    uint64_t done = 0;
    bool in_order = true;
    (*decoder)->set_row_sink([&](const void* samples, uint64_t rows) {
      // A report breaks the rules if it has no buffer, moves to another buffer, adds no rows or
      // claims more than the image has. The flag only records this; it is checked after the decode
      // returns.
      if (!samples || (base && samples != base) || rows <= done || rows > h.height) in_order = false;
      // Leaving here keeps the copy below within bounds: rows - done cannot wrap below zero, and
      // the end cannot pass the height. A changed buffer is flagged but still copied from.
      if (!samples || rows <= done || rows > h.height) return;
      base = samples;
      // Only the newly reported rows are copied. Copying from the top each time would overwrite
      // the earlier snapshots and hide a row that changed after its report.
      std::memcpy(seen.data() + done * stride, static_cast<const uint8_t*>(samples) + done * stride,
                  (rows - done) * stride);
      done = rows;
    });
    auto decoded = (*decoder)->decode();
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(in_order);
    EXPECT_EQ(done, h.height);
    // The samples sit in u16 or u8 depending on the layout's depth. The address of that vector
    // must be the one the sink was given, which shows that the reported buffer was handed back and
    // not copied.
    const void* held = layout_is_high_depth(h.layout) ? static_cast<const void*>(decoded->u16.data())
                                                      : static_cast<const void*>(decoded->u8.data());
    EXPECT_EQ(base, held);
    ASSERT_EQ(std::memcmp(seen.data(), held, seen.size()), 0);
  }
}

TEST(ImageOpen, QoiOwnDecoder) {
  TempDir d;
  write_bytes(d / "x.qoi", qoi_file(2, 1, {{1, 2, 3, 4}, {250, 251, 252, 128}}, 4));
  auto r = io::open_image_file(d / "x.qoi");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Four different small values, so swapped channels would show: 1, 2, 3 and 4 times 257. Alpha 4
  // does not scale the colours.
  EXPECT_EQ(px(*r, 0, 0), (Rgba16{257, 514, 771, 1028}));
  EXPECT_EQ(px(*r, 1, 0), (Rgba16{250 * 257, 251 * 257, 252 * 257, 128 * 257}));
  // Cut inside the data: a clear corrupt-file error.
  auto b = qoi_file(2, 1, {{1, 2, 3, 4}, {250, 251, 252, 128}}, 4);
  // 20 bytes hold the 14-byte header, the whole first pixel (5 bytes) and the tag of the second,
  // so the data stops inside a chunk.
  b.resize(20);
  write_bytes(d / "cut.qoi", b);
  auto c = io::open_image_file(d / "cut.qoi");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, FileErrorKind::Corrupt);
}

TEST(ImageOpen, BadInputGivesTheRightKind) {
  TempDir d;
  write_bytes(d / "noise.xyz", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  auto u = io::open_image_file(d / "noise.xyz");
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().kind, FileErrorKind::Unsupported);
  EXPECT_EQ(u.error().message, "unknown format");

  auto nf = io::open_image_file(d / "missing.png");
  ASSERT_FALSE(nf.ok());
  EXPECT_EQ(nf.error().kind, FileErrorKind::NotFound);

  // Lying sizes: a PNG header claiming 30001 x 10, and one whose tiny file cannot hold 20000 x 20000.
  ASSERT_EQ(run("convert -size 8x8 xc:red " + q(d / "s.png")), 0);
  auto b = read_bytes(d / "s.png");
  // Writes a big-endian number into the header chunk and repairs its checksum. The CRC covers the
  // 17 bytes from offset 12 (four of chunk type, thirteen of data) and is stored at 29. With a
  // stale CRC the file could be refused for that alone, and the size checks would go untested.
  auto set_be = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * (3 - i)));
    uint32_t crc = static_cast<uint32_t>(crc32(0, b.data() + 12, 17));
    for (int i = 0; i < 4; ++i) b[29 + i] = uint8_t(crc >> (8 * (3 - i)));
  };
  // Offset 16 is the width. The height at 20 stays 8, as the message expected below shows.
  set_be(16, 30001);
  write_bytes(d / "wide.png", b);
  auto w = io::open_image_file(d / "wide.png");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, FileErrorKind::TooLarge);
  EXPECT_EQ(w.error().message, "30001x8 over 30000 px");
  // 20000 is within the limit of 30000 a side, so this file has to fail on another ground: so few
  // compressed bytes cannot yield 400 million pixels. That makes it Corrupt and not TooLarge.
  set_be(16, 20000);
  set_be(20, 20000);
  write_bytes(d / "bomb.png", b);
  auto bomb = io::open_image_file(d / "bomb.png");
  ASSERT_FALSE(bomb.ok());
  EXPECT_EQ(bomb.error().kind, FileErrorKind::Corrupt);

  // Truncated files of every decoder.
  for (std::string f : {"t.png", "t.jpg", "t.tif", "t.webp", "t.bmp", "t.ppm"}) {
    SCOPED_TRACE(f);
    ASSERT_EQ(run("convert -size 64x64 plasma:fractal -seed 1 " + q(d / f)), 0);
    auto full = read_bytes(d / f);
    full.resize(full.size() * 2 / 3);
    write_bytes(d / ("cut_" + f), full);
    auto r = io::open_image_file(d / ("cut_" + f));
    ASSERT_FALSE(r.ok());
    // Decoders meet the end of the data in different ways, some as bad content and some as a
    // failed read, so either kind is accepted. A partly decoded image is not.
    EXPECT_TRUE(r.error().kind == FileErrorKind::Corrupt || r.error().kind == FileErrorKind::ReadFailed)
        << file_error_kind_name(r.error().kind) << " " << r.error().message;
  }
}

TEST(ImageOpen, MemoryAllowance) {
  // The result is the first amount less the second, but not below 2 GiB: 8 - 7 would give 1 and is
  // raised to 2. In the next line the second amount is the larger, and the difference must not
  // wrap round to a huge value. 8 - 1 gives the plain 7.
  EXPECT_EQ(io::max_alloc_for(8ull << 30, 7ull << 30), 2ull << 30);
  EXPECT_EQ(io::max_alloc_for(8ull << 30, 9ull << 30), 2ull << 30);
  EXPECT_EQ(io::max_alloc_for(8ull << 30, 1ull << 30), 7ull << 30);
  // The limit of 30000 is inclusive, and one more pixel on either side is too large. A zero side
  // is reported as damage instead.
  EXPECT_TRUE(io::check_image_fits(30000, 30000, 0, UINT64_MAX).ok());
  auto over = io::check_image_fits(30001, 5, 0, UINT64_MAX);
  EXPECT_EQ(over.error().kind, FileErrorKind::TooLarge);
  auto zero = io::check_image_fits(0, 5, 0, UINT64_MAX);
  EXPECT_EQ(zero.error(), (FileError{"0x5", FileErrorKind::Corrupt}));
  // 10000 pixels at 4 bytes for the decoded samples and 8 for the Rgba16 raster make 120000, since
  // both are held at once.
  auto mem = io::check_image_fits(100, 100, 4, 100000);
  EXPECT_EQ(mem.error(), (FileError{"100x100 needs 120000 bytes, budget 100000", FileErrorKind::TooLarge}));
  // 100 million pixels in 97656 bytes is about 1024 pixels per byte, and that still passes; 97000
  // bytes would mean more. The PNG pair below pins its own limit to a single byte.
  auto j = io::check_compressed_size(io::ImageFormat::Jpeg, 10000, 10000, 97000);
  EXPECT_EQ(j.error(), (FileError{"10000x10000 in 97000 bytes", FileErrorKind::Corrupt}));
  EXPECT_TRUE(io::check_compressed_size(io::ImageFormat::Jpeg, 10000, 10000, 97656).ok());
  EXPECT_FALSE(io::check_compressed_size(io::ImageFormat::Png, 8000, 8000, 3878).ok());
  EXPECT_TRUE(io::check_compressed_size(io::ImageFormat::Png, 8000, 8000, 3879).ok());

  // A decode that does not fit the allowance is refused before any buffer exists.
  TempDir d;
  ASSERT_EQ(run("convert -size 300x300 xc:red " + q(d / "m.png")), 0);
  // 900000 bytes is 10 per pixel. The 16-bit raster takes 8 of them, and the remaining 2 do not
  // cover the decoded samples.
  io::set_memory_budget_for_tests(300 * 300 * 10);
  auto r = io::open_image_file(d / "m.png");
  // Put back before the assertions, because a failed ASSERT leaves the test at once and the small
  // budget would stay for the tests after it.
  io::set_memory_budget_for_tests(0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FileErrorKind::TooLarge);
}

TEST(ImageOpen, EightOrientations) {
  TempDir d;
  // 3 x 2 with a red top-left pixel.
  ASSERT_EQ(run("convert -size 3x2 xc:white -fill red -draw 'point 0,0' -quality 100 " + q(d / "o.jpg")), 0);
  // Where the red pixel lands for each orientation (the image as shown upright).
  const std::pair<uint64_t, uint64_t> red_at[9] = {{0, 0}, {0, 0}, {2, 0}, {2, 1}, {0, 1},
                                                    {0, 0}, {1, 0}, {1, 2}, {0, 2}};
  // Entry 0 of the table is only filler, so the orientation can be used as the index. For 6, a
  // quarter turn clockwise, the top-left pixel of the 3 x 2 image goes to the top right of a 2 x 3
  // one, at (1, 0).
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    auto f = d / ("o" + std::to_string(o) + ".jpg");
    std::filesystem::copy_file(d / "o.jpg", f);
    ASSERT_EQ(run("exiftool -overwrite_original -Orientation#=" + std::to_string(o) + " -n " + q(f)), 0);
    auto r = io::open_image_file(f);
    ASSERT_TRUE(r.ok()) << r.error().message;
    // Orientations 5 to 8 swap the sides, 1 to 4 keep them.
    EXPECT_EQ(r->pixels.width, o >= 5 ? 2u : 3u);
    auto [x, y] = red_at[o];
    Rgba16 p = px(*r, x, y);
    // JPEG is lossy and may blur the single red pixel into the white around it, so the test asks
    // for clearly red and not for exact values. White would fail on green.
    EXPECT_GT(p.r, 50000);
    EXPECT_LT(p.g, 20000);
    EXPECT_EQ(io::read_file_orientation(f), std::optional<uint8_t>(o));
  }
}

TEST(ImageOpen, Resolution) {
  TempDir d;
  ASSERT_EQ(run("convert -size 4x4 xc:red -density 300 -units PixelsPerInch " + q(d / "a.jpg")), 0);
  EXPECT_EQ(io::open_image_file(d / "a.jpg")->resolution, std::optional<float>(300.0f));
  ASSERT_EQ(run("convert -size 4x4 xc:red -density 300 -units PixelsPerCentimeter " + q(d / "b.jpg")), 0);
  // 300 per centimetre * 2.54 = 762 per inch.
  EXPECT_NEAR(*io::open_image_file(d / "b.jpg")->resolution, 762.0f, 0.01f);
  ASSERT_EQ(run("convert -size 4x4 xc:red -density 300 -units PixelsPerInch " + q(d / "c.png")), 0);
  // PNG stores whole pixels per metre. 300 per inch becomes 11811, which reads back as slightly
  // less than 300, hence the margin.
  EXPECT_NEAR(*io::open_image_file(d / "c.png")->resolution, 300.0f, 0.1f);
  ASSERT_EQ(run("convert -size 4x4 xc:red -density 72 -units PixelsPerInch " + q(d / "d.tif")), 0);
  EXPECT_NEAR(*io::open_image_file(d / "d.tif")->resolution, 72.0f, 0.01f);
  ASSERT_EQ(run("convert -size 4x4 xc:red -density 72 -units Undefined " + q(d / "e.tif")), 0);
  EXPECT_FALSE(io::open_image_file(d / "e.tif")->resolution.has_value());
  // JFIF unit 0 and resolutions outside 1..100000 give none.
  std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 72, 0, 72};
  // Byte 13 is the unit and bytes 14 to 17 hold the two densities, big-endian. With unit 0 they
  // state only an aspect ratio, so the 72 there is no resolution; with unit 1, dots per inch, it
  // is.
  EXPECT_FALSE(io::resolution_from_head(jfif).has_value());
  jfif[13] = 1;
  EXPECT_EQ(io::resolution_from_head(jfif), std::optional<float>(72.0f));
  // Clearing these two bytes makes the horizontal density 0 while the vertical one stays 72. That
  // is enough to give no resolution.
  jfif[14] = 0;
  jfif[15] = 0;
  EXPECT_FALSE(io::resolution_from_head(jfif).has_value());
}

TEST(ImageOpen, TiffExtraSamples) {
  TempDir d;
  write_bytes(d / "none.tif", rgba_tiff(std::nullopt));
  write_bytes(d / "zero.tif", rgba_tiff(0));
  write_bytes(d / "two.tif", rgba_tiff(2));
  write_bytes(d / "one.tif", rgba_tiff(1));
  // Only values 1 (premultiplied alpha) and 2 (straight alpha) declare the fourth sample as alpha.
  // A missing tag and 0 both leave it without that meaning.
  EXPECT_FALSE(io::tiff_extra_samples_are_alpha(d / "none.tif"));
  EXPECT_FALSE(io::tiff_extra_samples_are_alpha(d / "zero.tif"));
  EXPECT_TRUE(io::tiff_extra_samples_are_alpha(d / "one.tif"));
  EXPECT_TRUE(io::tiff_extra_samples_are_alpha(d / "two.tif"));
  auto opaque = io::open_image_file(d / "none.tif");
  ASSERT_TRUE(opaque.ok()) << opaque.error().message;
  // The stored fourth sample is 40, so 65535 shows it was not used as alpha. The red of the next
  // pixel shows it was still stepped over: 50 is the fifth byte of the row.
  EXPECT_EQ(px(*opaque, 0, 0).a, 65535);
  EXPECT_EQ(px(*opaque, 1, 0).r, 50 * 257);
  auto kept = io::open_image_file(d / "two.tif");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(px(*kept, 0, 0).a, 40 * 257);
}

namespace {

// A TIFF of 2000 x 1800 pixels of 1000 8-bit samples each (3.6 GB stated) whose one strip holds 4 bytes.
std::vector<uint8_t> stated_huge_tiff() {
  // Little-endian byte order, the number 42, then the offset of the directory, which follows at
  // once at byte 8.
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto put32 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  // Each entry is tag, field type (3 for 16 bits, 4 for 32) and value. The strip offset of 134 is
  // fixed by the layout: 8 for the header, 2 for the count, 10 * 12 for the entries and 4 for the
  // next-directory offset. Adding or removing an entry means changing it by 12.
  const uint32_t entries[10][3] = {{256, 4, 2000}, {257, 4, 1800}, {258, 3, 8},   {259, 3, 1}, {262, 3, 1},
                                   {273, 4, 134},  {277, 3, 1000}, {278, 4, 1800}, {279, 4, 4}, {284, 3, 1}};
  put16(10);
  for (const auto& e : entries) {
    put16(e[0]);
    put16(e[1]);
    put32(1);
    // A 16-bit value fills the first half of the 4-byte value field and the rest is padding, so
    // every entry stays 12 bytes long.
    if (e[1] == 3) {
      put16(e[2]);
      put16(0);
    } else {
      put32(e[2]);
    }
  }
  put32(0);
  b.insert(b.end(), {1, 2, 3, 4});
  return b;
}

// The highest resident size the process has reached so far, which Linux gives in KiB. It never
// goes down, so the difference of two readings counts only growth past the earlier peak, and
// memory freed in between is still seen.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

TEST(ImageOpen, TiffSamplesAreCheckedBeforeTheyAreHeld) {
  TempDir d;
  const auto huge = stated_huge_tiff();
  // 134 bytes of structure and the 4 bytes of strip. Another length would mean that the strip
  // offset written in the directory is wrong.
  ASSERT_EQ(huge.size(), 138u);
  write_bytes(d / "huge.tif", huge);
  const long before = peak_rss_kib();
  auto r = io::open_image_file(d / "huge.tif");
  // Read before the assertions, so nothing they allocate is counted. Holding the stated samples
  // would take over 3400 MiB, far above the 200 allowed.
  const long grown_mib = (peak_rss_kib() - before) / 1024;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FileErrorKind::Corrupt) << r.error().message;
  EXPECT_LT(grown_mib, 200) << "a 138-byte file made the process grow by " << grown_mib << " MiB";

  // Files with samples past the ones shown still read right: RGBA plus two extra samples, chunky (row by row)
  // and planar (the extra planes skipped), then the chunky file compressed.
  const uint32_t w = 3, h = 2, spp = 6;
  std::vector<uint8_t> chunky(w * h * spp), planar(w * h * spp);
  for (uint32_t i = 0; i < w * h; ++i)
    for (uint32_t c = 0; c < spp; ++c) {
      // Each sample tells its pixel and channel: pixel 2, channel 3 is 20 + 3 + 100 = 123. The
      // extra 100 sets alpha well apart from the colours, and the largest value, 153, still fits a
      // byte.
      const uint8_t v = uint8_t(10 * i + c + (c == 3 ? 100 : 0));
      chunky[i * spp + c] = v;
      // The same sample in both orders: for pixel 2, channel 3, chunky has it at 2 * 6 + 3 = 15
      // and planar at 3 * 6 + 2 = 20.
      planar[c * w * h + i] = v;
    }
  for (int planar_config : {1, 2}) {
    SCOPED_TRACE(planar_config);
    io::TiffBuilder t;
    t.longs(256, {w});
    t.longs(257, {h});
    t.shorts(258, std::vector<uint16_t>(spp, 8));
    t.shorts(259, {1});
    t.shorts(262, {2});
    t.shorts(277, {uint16_t(spp)});
    t.shorts(284, {uint16_t(planar_config)});
    // One entry for each sample beyond RGB: the first is straight alpha, the other two are
    // unspecified and must not reach the image.
    t.shorts(338, {2, 0, 0});
    // Chunky data has 2 rows of 18 bytes, written a row at a time. Planar data is given as 12 rows
    // of 3 bytes, where every 2 rows make up one plane.
    const auto file = planar_config == 1 ? t.finish(chunky.data(), w * spp, h, 1) : t.finish(planar.data(), w, h * spp, h);
    ASSERT_TRUE(file.ok());
    const auto name = d / ("x" + std::to_string(planar_config) + ".tif");
    write_bytes(name, *file);
    std::vector<std::filesystem::path> names = {name};
    if (planar_config == 1) {
      ASSERT_EQ(run("vips copy " + q(name) + " " + q(d / "lzw.tif") + "[compression=lzw]"), 0);
      names.push_back(d / "lzw.tif");
    }
    for (const auto& n : names) {
      auto im = io::open_image_file(n);
      ASSERT_TRUE(im.ok()) << n << ": " << im.error().message;
      for (uint32_t i = 0; i < w * h; ++i) {
        const Rgba16 p = px(*im, i % w, i / w);
        // Both layouts are checked against the chunky array, as they hold the same pixels. Wrong
        // strides or planes would bring in a sample of another channel or pixel.
        EXPECT_EQ(p.r, chunky[i * spp + 0] * 257) << n << " " << i;
        EXPECT_EQ(p.g, chunky[i * spp + 1] * 257) << n << " " << i;
        EXPECT_EQ(p.b, chunky[i * spp + 2] * 257) << n << " " << i;
        EXPECT_EQ(p.a, chunky[i * spp + 3] * 257) << n << " " << i;
      }
    }
  }
}

TEST(ImageOpen, UnsupportedVariantsOfKnownFormatsAreNamedSo) {
  TempDir d;
  // Two frames make this an animation, a valid WebP that is still not opened as a single image.
  ASSERT_EQ(run("convert -size 4x4 xc:red xc:blue -loop 0 " + q(d / "anim.webp")), 0);
  io::TiffBuilder t;
  t.longs(256, {1});
  t.longs(257, {1});
  // One 64-bit floating-point sample: well-formed, but of a depth that is refused. The 32-bit
  // float file in the first test does open.
  t.shorts(258, {64});
  t.shorts(259, {1});
  t.shorts(262, {1});
  t.shorts(277, {1});
  t.shorts(339, {3});
  const double one = 0.5;
  write_bytes(d / "f64.tif", *t.finish(reinterpret_cast<const uint8_t*>(&one), 8, 1, 1));
  for (const char* name : {"anim.webp", "f64.tif"}) {
    auto r = io::open_image_file(d / name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().kind, FileErrorKind::UnsupportedVariant) << name << ": " << r.error().message;
    EXPECT_STREQ(file_error_key(r.error().kind), "err.unsupported_variant");
  }
  // A 4-bit palette image without its colour map is damage, not a variant.
  io::TiffBuilder pal;
  pal.longs(256, {1});
  pal.longs(257, {1});
  pal.shorts(258, {4});
  pal.shorts(259, {1});
  // Photometric 3 says the samples are palette indices, and tag 320, which would hold the colours,
  // is never written. The index then has nothing to refer to.
  pal.shorts(262, {3});
  pal.shorts(277, {1});
  const uint8_t idx = 0;
  write_bytes(d / "pal.tif", *pal.finish(&idx, 1, 1, 1));
  auto r = io::open_image_file(d / "pal.tif");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FileErrorKind::Corrupt) << r.error().message;
}

TEST(ImageOpen, FileNamesThatOpen) {
  // The extension is taken after the last dot and compared without regard to case. Something must
  // stand before it, so ".png" alone is refused.
  EXPECT_TRUE(io::is_openable_file_name("/x/photo.NEF"));
  EXPECT_TRUE(io::is_openable_file_name("a.b.TIFF"));
  EXPECT_FALSE(io::is_openable_file_name(".png"));
  EXPECT_FALSE(io::is_openable_file_name("noext"));
  EXPECT_FALSE(io::is_openable_file_name(".."));
  // A check by name only, and narrower than what opens: BMP content is read by open_image_file in
  // the tests above, yet its extension is not on this list.
  EXPECT_FALSE(io::is_openable_file_name("pic.bmp"));
  EXPECT_TRUE(io::is_raw_file_name("x.dng"));
  EXPECT_FALSE(io::is_raw_file_name("x.webp"));
}
