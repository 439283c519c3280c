// The previews a written DNG embeds: the JPEG of the developed raster (read back by libvips), and the box-mean
// thumbnail of its 8-bit pixels, with their sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "merge/dng_previews.h"
#include "support/io_fixture.h"
#include "support/temp_folder.h"

namespace {

// Every pixel holds the same colour, so averaging boxes cannot change a value and a test may check
// whichever pixel it likes.
RasterRgbaF32 filled(uint64_t w, uint64_t h, RgbaF32 v) { return RasterRgbaF32::filled_rgba_f32(w, h, v); }

}  // namespace

TEST(DngPreviews, SizesOfPreviewAndThumbnail) {
  struct Case {
    // The longer side is brought down to 256 and the other follows in proportion: 1000 x 400 gives
    // 400 * 256 / 1000 = 102.4, so 102. A picture already within 256 keeps its size, and 1600 x 3
    // would give 0.48 rows but keeps one.
    uint64_t w, h, tw, th;
  } cases[] = {{1000, 400, 256, 102}, {400, 1000, 102, 256}, {100, 50, 100, 50}, {1600, 400, 256, 64}, {1, 1, 1, 1},
               {1600, 3, 256, 1}};
  for (const Case& c : cases) {
    auto p = merge::encode_dng_previews(filled(c.w, c.h, {0.5f, 0.5f, 0.5f, 1}));
    ASSERT_TRUE(p) << c.w << "x" << c.h;
    EXPECT_EQ(p->width, c.w);
    EXPECT_EQ(p->height, c.h);
    EXPECT_EQ(p->thumb_width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(p->thumb_height, c.th) << c.w << "x" << c.h;
    // Three bytes a pixel with no row padding; alpha is not stored.
    EXPECT_EQ(p->thumbnail.size(), c.tw * c.th * 3);
  }
}

TEST(DngPreviews, EightBitValuesAreClampedAndRoundedHalfAway) {
  // 0.5 x 255 = 127.5 rounds to 128; below 0 and NaN give 0, above 1 gives 255.
  auto p = merge::encode_dng_previews(filled(8, 8, {0.5f, -1.0f, 2.0f, 1}));
  ASSERT_TRUE(p);
  EXPECT_EQ((std::vector<uint8_t>(p->thumbnail.begin(), p->thumbnail.begin() + 3)), (std::vector<uint8_t>{128, 0, 255}));
  // 0.49 and 0.51 of one 8-bit step lie on either side of the rounding point, so they give 0 and
  // 1.
  auto n = merge::encode_dng_previews(filled(2, 2, {std::nanf(""), 1.0f / 255.0f * 0.49f, 1.0f / 255.0f * 0.51f, 1}));
  ASSERT_TRUE(n);
  EXPECT_EQ((std::vector<uint8_t>(n->thumbnail.begin(), n->thumbnail.begin() + 3)), (std::vector<uint8_t>{0, 0, 1}));
}

TEST(DngPreviews, ThumbnailIsTheFlooredBoxMean) {
  // Columns alternate 0 and 255: each thumbnail pixel averages one of each, 127.5 floored.
  RasterRgbaF32 stripes = filled(512, 2, {0, 0, 0, 1});
  for (uint64_t y = 0; y < 2; ++y)
    for (uint64_t x = 1; x < 512; x += 2) stripes.pixel_mut(x, y) = {1, 1, 1, 1};
  auto p = merge::encode_dng_previews(stripes);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->thumb_width, 256u);
  ASSERT_EQ(p->thumb_height, 1u);
  for (uint8_t v : p->thumbnail) ASSERT_EQ(v, 127);

  // 300 columns into 256: boxes of one or two columns, [x*300/256, max((x+1)*300/256, that + 1)).
  RasterRgbaF32 ramp = filled(300, 1, {0, 0, 0, 1});
  // Only red alternates, which is why the check below reads the first byte of each pixel.
  for (uint64_t x = 0; x < 300; ++x) ramp.pixel_mut(x, 0) = {float(x % 2), 0, 0, 1};
  auto r = merge::encode_dng_previews(ramp);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->thumb_width, 256u);
  for (uint64_t x = 0; x < 256; ++x) {
    // For x = 5 the box is columns 5 and 6 (1500 / 256 = 5, 1800 / 256 = 7): one 255 and one 0, so
    // 255 / 2 = 127 in whole numbers.
    const uint64_t c0 = x * 300 / 256, c1 = std::max((x + 1) * 300 / 256, c0 + 1);
    uint64_t sum = 0;
    for (uint64_t c = c0; c < c1; ++c) sum += (c % 2) * 255;
    ASSERT_EQ(r->thumbnail[x * 3], sum / (c1 - c0)) << x;
  }
}

TEST(DngPreviews, TheJpegReadsBackAsThePicture) {
  auto p = merge::encode_dng_previews(filled(120, 80, {0.5f, 0.25f, 1.0f, 1}));
  ASSERT_TRUE(p);
  TempFolder d;
  {
    // The inner scope closes the stream, so the whole JPEG is on disk before vips opens it.
    std::ofstream f(d / "p.jpg", std::ios::binary);
    f.write(reinterpret_cast<const char*>(p->jpeg.data()), std::streamsize(p->jpeg.size()));
  }
  const std::string head = io_test::output("vipsheader " + io_test::q(d / "p.jpg"));
  EXPECT_NE(head.find("120x80 uchar, 3 bands, srgb, jpegload"), std::string::npos) << head;
  const std::string px = io_test::output("vips getpoint " + io_test::q(d / "p.jpg") + " 60 40");
  int r = 0, g = 0, b = 0;
  ASSERT_EQ(std::sscanf(px.c_str(), "%d %d %d", &r, &g, &b), 3) << px;
  // JPEG is lossy, hence the margin of 3 around 0.5, 0.25 and 1.0 times 255.
  EXPECT_NEAR(r, 128, 3);
  EXPECT_NEAR(g, 64, 3);
  EXPECT_NEAR(b, 255, 3);
}
