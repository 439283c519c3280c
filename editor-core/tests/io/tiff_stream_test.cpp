// The TIFF export streamed to its file: the same bytes as the TIFF built in memory, readers without warnings,
// and a write that fails part way leaves the old file and no temporary behind.
#include <gtest/gtest.h>

#include <cmath>

#include "io/export.h"
#include "io/image_writer.h"
#include "platform/atomic_write.h"
#include "support/io_fixture.h"

using namespace io_test;

namespace {
RasterRgbaF32 stripes(uint64_t w, uint64_t h, float alpha) {
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    return RgbaF32{float(x % 97) / 96.0f, float(y % 89) / 88.0f, float((x + y) % 7) / 6.0f, (x == 3 && y == 5) ? alpha : 1.0f};
  });
}
}  // namespace

TEST(TiffStream, SameBytesAsInMemoryAndCleanForReaders) {
  TempDir d;
  // 1300 x 700 at 16 bits with alpha is 7.3 MB: many strips and several passes of the 1 MiB buffer.
  struct Case {
    bool sixteen, gray;
    float alpha;
    const char* name;
  };
  for (const Case& c : {Case{true, false, 0.5f, "rgba16.tif"}, Case{false, false, 1.0f, "rgb8.tif"},
                        Case{true, true, 1.0f, "gray16.tif"}, Case{false, true, 0.25f, "grayalpha8.tif"}}) {
    SCOPED_TRACE(c.name);
    RasterRgbaF32 im = stripes(1300, 700, c.alpha);
    const std::vector<uint8_t> profile(333, 7);  // an odd-sized value after the directory
    std::vector<uint8_t> memory;
    const float white[3] = {1, 1, 1};
    ASSERT_TRUE(io::write_image_file(im, nullptr, {io::OutputFormat::Tiff, uint8_t(c.sixteen)}, white, profile, c.gray, 300.0f,
                                 memory)
                    .ok());
    ASSERT_TRUE(io::write_tiff_file(d / c.name, im, nullptr, c.sixteen, c.gray, profile, 300.0f).ok());
    EXPECT_EQ(read_bytes(d / c.name), memory);
  }
  // A real export: vips reads it without a note about unknown fields.
  io::ExportOptions o;
  o.width = 640;
  o.height = 480;
  o.format = {io::OutputFormat::Tiff, 0};
  o.dpi = 300.0f;
  ASSERT_TRUE(io::export_image_file(stripes(1300, 700, 1.0f), d / "e.tif", o).ok());
  const std::string v = output("vips copy " + q(d / "e.tif") + " " + q(d / "e.v") + " 2>&1 && echo vips-ok");
  EXPECT_NE(v.find("vips-ok"), std::string::npos) << v;
  EXPECT_EQ(v.find("WARNING"), std::string::npos) << v;
  const std::string ex = output("exiftool -a -warning -validate -XResolution -ImageWidth " + q(d / "e.tif"));
  EXPECT_NE(ex.find("640"), std::string::npos) << ex;
  EXPECT_NE(ex.find("300"), std::string::npos) << ex;
}

TEST(TiffStream, FailurePartWayLeavesTheOldFile) {
  TempDir d;
  write_bytes(d / "old.tif", {1, 2, 3});
  int pieces = 0;
  auto r = write_file_atomic_streamed(d / "old.tif", [&](const ByteSink& sink) -> Result<void> {
    std::vector<uint8_t> piece(1 << 20, 9);
    if (auto w = sink(piece); !w) return w;
    ++pieces;
    return fail(FileError{"encoder stopped", FileErrorKind::WriteFailed});
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "encoder stopped");
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(read_bytes(d / "old.tif"), (std::vector<uint8_t>{1, 2, 3}));
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(d.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary left behind
  // A folder that cannot be written: a clear error, nothing written.
  io::ExportOptions o;
  o.width = 8;
  o.height = 8;
  o.format = {io::OutputFormat::Tiff, 1};
  auto e = io::export_image_file(stripes(8, 8, 1.0f), d / "missing" / "x.tif", o);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().kind, FileErrorKind::NotFound);
}

namespace {
// A picture holding the 16-bit extremes: values just either side of a sample's rounding, below 0, above 1, NaN;
// `clear_row` (when inside the picture) has one pixel that is not opaque.
RasterRgbaF32 extremes(uint64_t w, uint64_t h, uint64_t clear_row) {
  const float edges[] = {-1.0f, 0.0f, 0.5f / 65535.0f, std::nextafter(0.5f / 65535.0f, 0.0f), 1.0f / 65535.0f,
                         std::nextafter(1.0f, 0.0f), 1.0f, 2.0f, std::nanf(""), 0.5f};
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    const float a = y == clear_row && x == w / 2 ? 0.25f : 1.0f;
    return RgbaF32{edges[(x + y) % 10], edges[(x * 3 + y) % 10], float((x * 7 + y * 13) % 65536) / 65535.0f, a};
  });
}
}  // namespace

// A picture made band by band writes the bytes of the whole picture's TIFF: bands that do not meet the strips,
// bands of a row, one band larger than the picture, and a picture found not opaque only in its last band.
TEST(TiffStream, BandsMakeTheSameFileAsTheWholePicture) {
  TempDir d;
  const std::vector<uint8_t> profile(333, 7);
  const io::PixelTransform halve = [](RgbaF32* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i].g *= 0.5f;
  };
  struct Case {
    uint64_t w, h, band_rows, clear_row;
    bool sixteen, transform;
  };
  const Case cases[] = {
      {701, 257, 256, 999, true, true},  // a seam one row before the end; opaque
      {701, 257, 256, 256, true, false},  // not opaque in the one-row last band: begun again
      {1300, 700, 7, 3, true, false},     // not opaque in the first band
      {1300, 700, 100, 699, false, true}, // 8 bits, strips of 1000000 / 3900 rows across bands
      {33, 1, 1, 999, true, false},
      {33, 5, 4096, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bands of " << c.band_rows << " clear " << c.clear_row);
    const RasterRgbaF32 whole = extremes(c.w, c.h, c.clear_row);
    const io::PixelTransform* tf = c.transform ? &halve : nullptr;
    ASSERT_TRUE(io::write_tiff_file(d / "whole.tif", whole, tf, c.sixteen, false, profile, std::nullopt).ok());
    std::vector<std::pair<uint64_t, uint64_t>> asked;
    auto band = [&](uint64_t y0, uint64_t y1) -> std::optional<RasterRgbaF32> {
      asked.emplace_back(y0, y1);
      // Only the band's own rows are there: a row read from outside it would show as transparent black.
      RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(c.w, c.h, RgbaF32{});
      for (uint64_t y = y0; y < y1; ++y)
        for (uint64_t x = 0; x < c.w; ++x) r.pixel_mut(x, y) = whole.pixel_at(x, y);
      return r;
    };
    ASSERT_TRUE(io::write_tiff_file_banded(d / "bands.tif", c.w, c.h, band, c.band_rows, tf, c.sixteen, profile,
                                           std::nullopt)
                    .ok());
    EXPECT_EQ(read_bytes(d / "bands.tif"), read_bytes(d / "whole.tif"));
    // Each band once, in order (twice over when the picture turned out not opaque, the second pass whole).
    const uint64_t bands = (c.h + c.band_rows - 1) / c.band_rows;
    const bool opaque = c.clear_row >= c.h;
    const uint64_t first_pass = opaque ? bands : c.clear_row / c.band_rows + 1;
    ASSERT_EQ(asked.size(), first_pass + (opaque ? 0 : bands));
    for (size_t i = 0; i < asked.size(); ++i) {
      const uint64_t k = i < first_pass ? i : i - first_pass;
      EXPECT_EQ(asked[i], std::make_pair(k * c.band_rows, std::min(c.h, (k + 1) * c.band_rows))) << i;
    }
  }
}

// A band that cannot be made stops the write: a Composite failure, the old file kept and no temporary left.
TEST(TiffStream, ABandThatCannotBeMadeLeavesTheOldFile) {
  TempDir d;
  write_bytes(d / "old.tif", {1, 2, 3});
  int asked = 0;
  auto band = [&](uint64_t, uint64_t) -> std::optional<RasterRgbaF32> {
    if (++asked == 3) return std::nullopt;
    return stripes(64, 40, 1.0f);
  };
  auto r = io::write_tiff_file_banded(d / "old.tif", 64, 40, band, 8, nullptr, true, {}, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FileErrorKind::Composite);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(read_bytes(d / "old.tif"), (std::vector<uint8_t>{1, 2, 3}));
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(d.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  // A band of another size than the picture's is no band of it.
  auto wrong = [](uint64_t, uint64_t) -> std::optional<RasterRgbaF32> { return stripes(64, 39, 1.0f); };
  r = io::write_tiff_file_banded(d / "old.tif", 64, 40, wrong, 8, nullptr, true, {}, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FileErrorKind::Composite);
}
