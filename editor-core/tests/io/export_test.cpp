// The image file writer, export to a file and the CMYK export writer, checked by independent readers.
#include <gtest/gtest.h>

#include "color/cmyk.h"
#include "io/cmyk_export.h"
#include "io/export.h"
#include "io/image_open.h"
#include "raster/job.h"
#include "support/io_fixture.h"

using namespace io_test;

namespace {

// Red rises with x and green with y, so neighbouring pixels differ. alpha_last touches only the
// bottom right pixel: picture(9, 7, 0.5f) has 62 opaque pixels and one half clear, so an opacity
// check that stops early would miss it.
RasterRgbaF32 picture(uint64_t w, uint64_t h, float alpha_last = 1.0f) {
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    float a = (x == w - 1 && y == h - 1) ? alpha_last : 1.0f;
    return RgbaF32{float(x) / float(w), float(y) / float(h), 0.25f, a};
  });
}

const float WHITE[3] = {1, 1, 1};

// Reads big-endian, the byte order of PNG fields. The caller must keep at + 3 inside the vector.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Markers of a JPEG up to SOS, in order.
std::vector<uint8_t> markers(const std::vector<uint8_t>& j) {
  std::vector<uint8_t> m;
  // Starts after the two bytes of the start-of-image marker, which has no length field.
  size_t p = 2;
  // Four bytes must remain, because the marker and its length are both read in the loop.
  while (p + 4 <= j.size() && j[p] == 0xFF) {
    m.push_back(j[p + 1]);
    // Compressed data follows the scan header without a length, so the walk cannot step past it.
    if (j[p + 1] == 0xDA) break;
    // The stored length counts its own two bytes but not the marker's two. A first segment of
    // length 16 at offset 2 is followed by one at 2 + 2 + 16 = 20.
    p += 2 + (size_t(j[p + 2]) << 8 | j[p + 3]);
  }
  return m;
}

}  // namespace

TEST(ImageWriter, LayoutsByFormatGrayAndOpacity) {
  struct Case {
    io::OutputFormat f;
    bool gray;
    float alpha;
    std::string identify;  // what ImageMagick reports
  };
  // One pixel at alpha 0.999 is enough to turn a gray TIFF into RGBA, while an opaque TIFF drops
  // its alpha channel. PNG keeps alpha even when the picture is opaque, and JPEG has none.
  const std::vector<Case> cases = {
      {{io::OutputFormat::Tiff, 0}, false, 1.0f, "sRGB 8"},  {{io::OutputFormat::Tiff, 0}, false, 0.5f, "sRGBA 8"},
      {{io::OutputFormat::Tiff, 1}, false, 1.0f, "sRGB 16"}, {{io::OutputFormat::Tiff, 0}, true, 1.0f, "Gray 8"},
      {{io::OutputFormat::Tiff, 0}, true, 0.999f, "sRGBA 8"}, {{io::OutputFormat::Png, 0}, false, 1.0f, "sRGBA 8"},
      {{io::OutputFormat::Png, 1}, true, 1.0f, "GrayA 16"},  {{io::OutputFormat::Jpeg, 90}, true, 1.0f, "Gray 8"},
  };
  TempDir d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identify + " tag " + std::to_string(c.f.tag));
    std::vector<uint8_t> out;
    ASSERT_TRUE(io::write_image_file(picture(9, 7, c.alpha), nullptr, c.f, WHITE, std::nullopt, c.gray, std::nullopt, out).ok());
    auto f = d / "x.bin";
    write_bytes(f, out);
    std::string info = output("identify -format '%[colorspace]%A %z' " + q(f));
    std::string cs = c.identify.substr(0, c.identify.find(' '));
    // A trailing A in the expected name stands for an alpha channel and is cut off before the
    // search: "GrayA 16" becomes "Gray", "True" and " 16".
    bool alpha = cs.back() == 'A';
    if (alpha) cs.pop_back();
    EXPECT_NE(info.find(cs), std::string::npos) << info;
    EXPECT_NE(info.find(alpha ? "True" : "False"), std::string::npos) << info;
    // The depth is searched with its leading space, so " 8" has to start a word of its own in the
    // report.
    EXPECT_NE(info.find(c.identify.substr(c.identify.find(' '))), std::string::npos) << info;
  }
  // JPEG over the matte: alpha 0 gives exactly the matte, quality 0 behaves as 1.
  RasterRgbaF32 clear = RasterRgbaF32::filled_rgba_f32(8, 8, RgbaF32{0, 0, 0, 0});
  const float red[3] = {1, 0, 0};
  std::vector<uint8_t> j;
  // The clear pixels are black underneath, so red in the decoded file can only have come from the
  // matte.
  ASSERT_TRUE(io::write_image_file(clear, nullptr, {io::OutputFormat::Jpeg, 100}, red, std::nullopt, false, std::nullopt, j).ok());
  auto back = io::decode_image_bytes(j);
  ASSERT_TRUE(back.ok());
  EXPECT_NEAR(back->pixel_at(3, 3).r, 1.0f, 0.01f);
  EXPECT_NEAR(back->pixel_at(3, 3).g, 0.0f, 0.01f);
  std::vector<uint8_t> q0, q1;
  ASSERT_TRUE(io::write_image_file(picture(16, 16), nullptr, {io::OutputFormat::Jpeg, 0}, WHITE, std::nullopt, false, std::nullopt, q0).ok());
  ASSERT_TRUE(io::write_image_file(picture(16, 16), nullptr, {io::OutputFormat::Jpeg, 1}, WHITE, std::nullopt, false, std::nullopt, q1).ok());
  EXPECT_EQ(q0, q1);
  // WebP: 16,383 is the encoder's limit; beyond it a write error.
  std::vector<uint8_t> wp;
  auto wide = io::write_image_file(RasterRgbaF32::filled_rgba_f32(16384, 1, RgbaF32{1, 1, 1, 1}), nullptr,
                               {io::OutputFormat::WebP, 0}, WHITE, std::nullopt, false, std::nullopt, wp);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().kind, FileErrorKind::WriteFailed);
  EXPECT_TRUE(io::write_image_file(RasterRgbaF32::filled_rgba_f32(16383, 1, RgbaF32{1, 1, 1, 1}), nullptr,
                               {io::OutputFormat::WebP, 0}, WHITE, std::nullopt, false, std::nullopt, wp).ok());
}

TEST(ImageWriter, OpacityTestIgnoresEdgeTilePadding) {
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(300, 5, RgbaF32{1, 1, 1, 1});
  EXPECT_TRUE(io::raster_is_opaque(r));  // the padding of the second tile is part of the shared 1.0 tile
  RasterRgbaF32 z = from_fn<RgbaF32>(300, 5, RgbaF32{}, [](uint64_t, uint64_t) { return RgbaF32{0, 0, 0, 1}; });
  EXPECT_TRUE(io::raster_is_opaque(z));  // padding is zero alpha but lies outside the image
  // Comparisons with NaN are false, so a test that only looks for alpha below 1 would take this
  // pixel for opaque. It is the last pixel inside the image, next to the padding that must be
  // ignored.
  z.pixel_mut(299, 4).a = std::nanf("");
  EXPECT_FALSE(io::raster_is_opaque(z));
}

TEST(Export, FilesReadBackWithProfilesAndResolution) {
  TempDir d;
  struct Case {
    io::OutputFormat f;
    std::string name;
  };
  for (const Case& c : std::vector<Case>{{{io::OutputFormat::Png, 0}, "e.png"},
                                         {{io::OutputFormat::Jpeg, 90}, "e.jpg"},
                                         {{io::OutputFormat::Tiff, 1}, "e.tif"},
                                         {{io::OutputFormat::WebP, 0}, "e.webp"}}) {
    SCOPED_TRACE(c.name);
    io::ExportOptions o;
    o.width = 40;
    o.height = 30;
    o.format = c.f;
    o.dpi = 300.0f;
    o.space = Space::AdobeRgb;
    // Without conversion the file must keep the Adobe RGB profile, which exiftool and the reader
    // both look for below. The source is 80x60, so the export also halves it to 40x30.
    o.to_srgb = false;
    auto f = d / c.name;
    ASSERT_TRUE(io::export_image_file(picture(80, 60), f, o).ok());
    // The shell echoes vips-ok only when the copy succeeds, and 2>&1 brings the warnings into the
    // same string for the searches that follow.
    std::string v = output("(vips copy " + q(f) + " " + q(d / "v.v") + ") 2>&1 && echo vips-ok");
    EXPECT_NE(v.find("vips-ok"), std::string::npos) << v;
    EXPECT_EQ(v.find("warning"), std::string::npos) << v;
    EXPECT_EQ(v.find("WARNING"), std::string::npos) << v;  // libtiff's notes come through vips in capitals
    // With -regard-warnings a mere warning also gives a failure status, so the comparison with 0
    // covers both.
    EXPECT_EQ(run("identify -regard-warnings " + q(f)), 0) << output("identify " + q(f));
    std::string ex = output("exiftool -a -warning -ProfileDescription -XResolution -ImageWidth " + q(f));
    EXPECT_EQ(ex.find("Warning"), std::string::npos) << ex;
    EXPECT_NE(ex.find("Adobe RGB"), std::string::npos) << ex;
    EXPECT_NE(ex.find("40"), std::string::npos) << ex;
    // WebP skips the read-back, so its profile and size are checked through the external tools
    // alone.
    if (c.f.tag != io::OutputFormat::WebP) {
      auto back = io::open_image_file(f);
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(back->space, Space::AdobeRgb);
      ASSERT_TRUE(back->resolution.has_value());
      // The tolerance is for formats that round the resolution: 300 dpi is 11811.02 pixels per
      // metre, PNG stores 11811, and that reads back as about 299.9994.
      EXPECT_NEAR(*back->resolution, 300.0f, 0.1f);
    }
  }
  // An sRGB export names its profile by the standard, in every format.
  for (const Case& c : std::vector<Case>{{{io::OutputFormat::Png, 0}, "s.png"},
                                         {{io::OutputFormat::Jpeg, 90}, "s.jpg"},
                                         {{io::OutputFormat::Tiff, 1}, "s.tif"},
                                         {{io::OutputFormat::WebP, 0}, "s.webp"}}) {
    io::ExportOptions o;
    o.width = 8;
    o.height = 6;
    o.format = c.f;
    o.space = Space::Srgb;
    ASSERT_TRUE(io::export_image_file(picture(8, 6), d / c.name, o).ok()) << c.name;
    const std::string ex = output("exiftool -s3 -ProfileDescription " + q(d / c.name));
    // exiftool ends its answer with a newline, which is trimmed here. On empty output
    // find_last_not_of gives npos, npos + 1 wraps to 0, and the comparison fails with an empty
    // string.
    EXPECT_EQ(ex.substr(0, ex.find_last_not_of("\r\n") + 1), "sRGB IEC61966-2.1") << c.name;
  }
  // PNG pHYs right after IHDR with 11811 px/m; JPEG dpi 72.4 gives 72; TIFF without dpi records 1/1.
  auto png = read_bytes(d / "e.png");
  // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk starts at 33. Its type
  // follows a four-byte length, at 37, and its data starts at 41.
  EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "pHYs");
  EXPECT_EQ(be32(png, 41), 11811u);
  io::ExportOptions o;
  o.width = 10;
  o.height = 10;
  o.format = {io::OutputFormat::Jpeg, 80};
  o.dpi = 72.4f;
  ASSERT_TRUE(io::export_image_file(picture(10, 10), d / "d.jpg", o).ok());
  auto jpg = read_bytes(d / "d.jpg");
  // Byte 13 of a JFIF file is the density unit, where 1 means dots per inch, and the next two hold
  // the horizontal density, high byte first.
  EXPECT_EQ(jpg[13], 1);
  EXPECT_EQ(jpg[14] << 8 | jpg[15], 72);
  o.format = {io::OutputFormat::Tiff, 0};
  o.dpi.reset();
  ASSERT_TRUE(io::export_image_file(picture(10, 10), d / "n.tif", o).ok());
  EXPECT_NE(output("exiftool -XResolution -ResolutionUnit " + q(d / "n.tif")).find("None"), std::string::npos);
}

TEST(Export, ColourPlanAndFailures) {
  TempDir d;
  // One options object serves the whole test and its fields carry over. Gray stays on until the
  // Adobe RGB case turns it off, and the PNG format set there also serves the cancelled export and
  // the failing rename. Moving a block changes what the later ones test.
  io::ExportOptions o;
  o.width = 30001;
  o.height = 2000;
  // The source is only 4x4, so the refusal comes from the requested size. It must happen before
  // the destination is created.
  auto big = io::export_image_file(picture(4, 4), d / "x.png", o);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), (FileError{"30001x2000", FileErrorKind::TooLarge}));
  EXPECT_FALSE(std::filesystem::exists(d / "x.png"));
  // Gray document: opaque TIFF is one-channel gray with the gray profile, translucent RGBA with sRGB.
  o.width = 8;
  o.height = 8;
  o.gray = true;
  o.format = {io::OutputFormat::Tiff, 0};
  ASSERT_TRUE(io::export_image_file(picture(8, 8), d / "g.tif", o).ok());
  EXPECT_NE(output("identify -format '%[colorspace]' " + q(d / "g.tif")).find("Gray"), std::string::npos);
  ASSERT_TRUE(io::export_image_file(picture(8, 8, 0.5f), d / "ga.tif", o).ok());
  EXPECT_NE(output("exiftool -ProfileDescription " + q(d / "ga.tif")).find("sRGB IEC61966-2.1"), std::string::npos);
  // Adobe RGB exported to sRGB carries the sRGB profile and converted pixels.
  o.gray = false;
  o.space = Space::AdobeRgb;
  o.to_srgb = true;
  o.format = {io::OutputFormat::Png, 0};
  ASSERT_TRUE(io::export_image_file(picture(8, 8), d / "s.png", o).ok());
  auto s = io::open_image_file(d / "s.png");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->space, Space::Srgb);
  // Downscaling keeps colours next to transparency (premultiplied) and fully clear areas become zero.
  RasterRgbaF32 half = from_fn<RgbaF32>(64, 64, RgbaF32{}, [](uint64_t x, uint64_t) {
    // The clear half is black underneath, so averaging colours without their alpha would darken
    // the edge.
    return x < 32 ? RgbaF32{1, 0, 0, 1} : RgbaF32{0, 0, 0, 0};
  });
  RasterRgbaF32 small = io::scale_export_image(half, 16, 16);
  // Scaling 64 to 16 merges four columns into one: column 7 comes from source columns 28 to 31,
  // right beside the edge at 32, and column 14 from 56 to 59, well inside the clear half.
  EXPECT_NEAR(small.pixel_at(7, 7).r, 1.0f, 1e-4f);
  EXPECT_EQ(small.pixel_at(14, 7), (RgbaF32{0, 0, 0, 0}));
  // At an unchanged size the result shares its tile buffers with the source instead of copying
  // them.
  EXPECT_TRUE(io::scale_export_image(half, 64, 64).tiles[0].same_buffer(half.tiles[0]));
  // A cancelled export writes nothing and says so.
  auto job = Job::create();
  job->cancel();
  o.width = 20;
  o.height = 20;
  // The job is cancelled before the export starts. Running the export under job::run is what lets
  // it see that flag, since the job is not among its arguments.
  auto c = job::run(job, false, [&] { return io::export_image_file(picture(40, 40), d / "c.png", o); });
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, FileErrorKind::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(d / "c.png"));
  // A failing rename leaves the previous file and no temporary.
  std::filesystem::create_directory(d / "dir.png");
  // A directory already holds the destination name, so the finished file cannot be renamed onto
  // it.
  EXPECT_FALSE(io::export_image_file(picture(8, 8), d / "dir.png", o).ok());
  int files = 0;
  // Each .tmp entry adds one. The whole directory is scanned, so leftovers of the earlier exports,
  // the cancelled one included, would be counted too.
  for (auto& e : std::filesystem::directory_iterator(d.path())) files += e.path().extension() == ".tmp";
  EXPECT_EQ(files, 0);
}

TEST(CmykExport, JpegSegmentOrderAndTables) {
  // The colours are light, not ink: 0.2, 0.6 and 1.0 mean 0.8 cyan, 0.4 magenta and no yellow. The
  // black plate is a raster of its own, with its light in the red channel.
  RasterRgbaF32 c = RasterRgbaF32::filled_rgba_f32(20, 10, RgbaF32{0.2f, 0.6f, 1.0f, 1.0f});
  RasterRgbaF32 k = RasterRgbaF32::filled_rgba_f32(20, 10, RgbaF32{0.9f, 0, 0, 1});
  const float matte[4] = {1, 1, 1, 1};
  // These two qualities lie on either side of the step where the sampling changes.
  for (int q : {89, 90}) {
    SCOPED_TRACE(q);
    auto r = io::export_cmyk_image(c, k, {io::OutputFormat::Jpeg, uint8_t(q)}, matte, 300.0f);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& j = *r;
    // An ICC profile too long for one JPEG segment is split over several, here six 0xE2. The frame
    // header 0xC0 comes before the quantisation tables 0xDB, and the scan header 0xDA ends the
    // list.
    EXPECT_EQ(markers(j), (std::vector<uint8_t>{0xE0, 0xEE, 0xE2, 0xE2, 0xE2, 0xE2, 0xE2, 0xE2, 0xC0, 0xDB, 0xDB,
                                                0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
    // The unit byte 1 means dots per inch, and each density is 1 * 256 + 44 = 300.
    EXPECT_EQ(std::vector<uint8_t>(j.begin() + 2, j.begin() + 20),
              (std::vector<uint8_t>{0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 1, 1, 44, 1, 44, 0, 0}));
    // The last byte is the colour transform; 0 says the four components are plain CMYK, with no
    // conversion to undo.
    EXPECT_EQ(std::vector<uint8_t>(j.begin() + 20, j.begin() + 36),
              (std::vector<uint8_t>{0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 0, 0, 0, 0, 0, 0}));
    // SOF0: four components with ids 0..3, K table 0, sampling by quality.
    size_t sof = 0;
    // The walk starts at 2, so a sof still at 0 afterwards means that no frame header was found.
    for (size_t p = 2; p + 4 <= j.size() && j[p] == 0xFF; p += 2 + (size_t(j[p + 2]) << 8 | j[p + 3]))
      if (j[p + 1] == 0xC0) {
        sof = p;
        break;
      }
    ASSERT_GT(sof, 0u);
    // The component count follows the marker, length, precision, height and width: 2 + 2 + 1 + 2 +
    // 2 = 9 bytes.
    EXPECT_EQ(j[sof + 9], 4);
    // The two hex digits are the horizontal and vertical sampling factors. Below 90, black has 2x2
    // against 1x1 for the inks, so cyan, magenta and yellow are stored at half resolution each
    // way; from 90 on all four are at full resolution.
    const uint8_t k_samp = q < 90 ? 0x22 : 0x11;
    EXPECT_EQ(std::vector<uint8_t>(j.begin() + sof + 10, j.begin() + sof + 22),
              (std::vector<uint8_t>{0, 0x11, 1, 1, 0x11, 1, 2, 0x11, 1, 3, k_samp, 0}));
  }
  TempDir d;
  auto r = io::export_cmyk_image(c, k, {io::OutputFormat::Jpeg, 95}, matte, std::nullopt);
  write_bytes(d / "c.jpg", *r);
  std::string id = output("identify -format '%[colorspace] %w %h' " + q(d / "c.jpg"));
  EXPECT_NE(id.find("CMYK 20 10"), std::string::npos) << id;
  std::string ex = output("exiftool -warning -ICC_Profile:ProfileClass " + q(d / "c.jpg"));
  EXPECT_EQ(ex.find("Warning"), std::string::npos) << ex;
  // The reader takes it back: ink about (0.8, 0.4, 0) and K 0.1.
  auto back = io::open_image_file(d / "c.jpg");
  ASSERT_TRUE(back.ok());
  // The reader gives light again, so 0.8 of cyan ink comes back as 0.2 in red. The tolerance
  // leaves room for JPEG loss.
  EXPECT_NEAR(back->pixels.pixel_at(5, 5).r / 65535.0, 0.2, 0.02);
  EXPECT_NEAR(back->k_plane->pixel_at(5, 5).r / 65535.0, 0.9, 0.02);
  // Quality 0 as 1, 250 as 100; PNG refused; 70000 wide refused.
  EXPECT_EQ(*io::export_cmyk_image(c, k, {io::OutputFormat::Jpeg, 0}, matte, std::nullopt),
            *io::export_cmyk_image(c, k, {io::OutputFormat::Jpeg, 1}, matte, std::nullopt));
  EXPECT_EQ(*io::export_cmyk_image(c, k, {io::OutputFormat::Jpeg, 250}, matte, std::nullopt),
            *io::export_cmyk_image(c, k, {io::OutputFormat::Jpeg, 100}, matte, std::nullopt));
  EXPECT_EQ(io::export_cmyk_image(c, k, {io::OutputFormat::Png, 0}, matte, std::nullopt).error(),
            (FileError{"CMYK needs TIFF or JPEG", FileErrorKind::Unsupported}));
  // JPEG keeps each side in 16 bits, at most 65535, so 70000 cannot be written.
  RasterRgbaF32 wide = RasterRgbaF32::filled_rgba_f32(70000, 10, RgbaF32{1, 1, 1, 1});
  EXPECT_EQ(io::export_cmyk_image(wide, wide, {io::OutputFormat::Jpeg, 90}, matte, std::nullopt).error(),
            (FileError{"70000x10", FileErrorKind::TooLarge}));
}

TEST(CmykExport, TiffFieldsInkAndStrips) {
  TempDir d;
  // The first pixel is black at half coverage, and the others lie partly outside 0 to 1, so one
  // row tests both the matte and the clamping.
  RasterRgbaF32 c = from_fn<RgbaF32>(3000, 3, RgbaF32{}, [](uint64_t x, uint64_t) {
    return x == 0 ? RgbaF32{0, 0, 0, 0.5f} : RgbaF32{1.2f, -0.1f, 0.5f, 1};
  });
  RasterRgbaF32 k = RasterRgbaF32::filled_rgba_f32(3000, 3, RgbaF32{0, 0, 0, 1});
  const float matte[4] = {1, 1, 1, 1};
  // TIFF must keep the fraction of 72.5, where the JPEG header stores whole numbers.
  auto t8 = io::export_cmyk_image(c, k, {io::OutputFormat::Tiff, 0}, matte, 72.5f);
  ASSERT_TRUE(t8.ok());
  write_bytes(d / "c8.tif", *t8);
  // No reader may warn: libtiff's readers (ImageMagick, vips) note a Predictor field in an uncompressed file as
  // an unknown tag.
  auto t16 = io::export_cmyk_image(c, k, {io::OutputFormat::Tiff, 1}, matte, std::nullopt);
  ASSERT_TRUE(t16.ok());
  write_bytes(d / "c16.tif", *t16);
  for (const char* name : {"c8.tif", "c16.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run("identify -regard-warnings " + q(d / name)), 0) << output("identify " + q(d / name));
    const std::string v = output("(vips copy " + q(d / name) + " " + q(d / "v.v") + ") 2>&1 && echo vips-ok");
    EXPECT_NE(v.find("vips-ok"), std::string::npos) << v;
    EXPECT_EQ(v.find("WARNING"), std::string::npos) << v;
    EXPECT_EQ(output("exiftool -s3 -Predictor " + q(d / name)), "");
  }
  std::string info = output("exiftool -a -warning -RowsPerStrip -PhotometricInterpretation -XResolution "
                            "-ResolutionUnit -PlanarConfiguration -ICC_Profile:ProfileClass " + q(d / "c8.tif"));
  // An 8-bit row takes 3000 * 4 = 12000 bytes, so 84 rows make 1,008,000. The 16-bit rows are
  // twice as long and get 42, for the same strip size. The field is not reduced to the 3 rows
  // present.
  EXPECT_NE(info.find("Rows Per Strip                  : 84"), std::string::npos) << info;
  EXPECT_NE(info.find("CMYK"), std::string::npos) << info;
  EXPECT_NE(info.find("X Resolution                    : 72.5"), std::string::npos) << info;
  EXPECT_NE(info.find("inches"), std::string::npos) << info;
  EXPECT_EQ(info.find("Planar"), std::string::npos) << info;
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  // Coverage 0.5 over a paper matte: ink 0.5 gives 128; light 1.2 no ink, -0.1 full ink.
  auto& b = *t8;
  // Samples start right after the 8-byte header. In the first pixel 0.5 * 255 = 127.5 rounds up to
  // 128, for black too, although its own raster is opaque: the coverage of the colour raster
  // applies to all four inks.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 16), (std::vector<uint8_t>{128, 128, 128, 128, 0, 255, 128, 255}));
  info = output("exiftool -RowsPerStrip -ResolutionUnit -BitsPerSample " + q(d / "c16.tif"));
  EXPECT_NE(info.find("Rows Per Strip                  : 42"), std::string::npos) << info;
  EXPECT_NE(info.find("None"), std::string::npos) << info;
  EXPECT_NE(info.find("16 16 16 16"), std::string::npos) << info;
  // The low byte comes first, and 0.5 * 65535 = 32767.5 rounds up to 32768.
  EXPECT_EQ((*t16)[8] | (*t16)[9] << 8, 32768);
  EXPECT_NE(output("vips copy " + q(d / "c16.tif") + " " + q(d / "v.v") + " && echo ok").find("ok"), std::string::npos);
  // The profile in the file is the built-in one, byte for byte.
  auto back = read_bytes(d / "c8.tif");
  // The first 64 bytes of the profile locate it in the file; the comparison then runs over its
  // whole length from there.
  auto at = std::search(back.begin(), back.end(), cmyk::PROFILE_BYTES.begin(), cmyk::PROFILE_BYTES.begin() + 64);
  ASSERT_NE(at, back.end());
  EXPECT_TRUE(std::equal(cmyk::PROFILE_BYTES.begin(), cmyk::PROFILE_BYTES.end(), at));
}
