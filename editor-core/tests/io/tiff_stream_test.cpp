// The TIFF export streamed to its file: the same bytes as the TIFF built in memory, readers without warnings,
// and a write that fails part way leaves the old file and no temporary behind.
#include <gtest/gtest.h>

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
