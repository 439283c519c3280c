// The preview of a raw photo's embedded thumbnail: size, turn, colour words, and thumbnails whose stated size
// is not to be trusted.
#include <gtest/gtest.h>

#include <cstdlib>

#include "canvas/raw_preview.h"
#include "test_support.h"

namespace {

// Each pixel records where it came from: red is its column, green its row and blue a constant 7,
// so a turned pixel can be traced back to its source. The casts wrap at 256, so positions are
// unique only in bitmaps up to 256 on a side.
RawThumbnailBitmap bitmap(uint64_t w, uint64_t h, uint8_t turns = 0) {
  RawThumbnailBitmap b;
  b.width = w;
  b.height = h;
  b.quarter_turns = turns;
  b.pixels.resize(w * h * 3);
  for (uint64_t i = 0; i < w * h; ++i) {
    b.pixels[i * 3] = static_cast<uint8_t>(i % w);
    b.pixels[i * 3 + 1] = static_cast<uint8_t>(i / w);
    b.pixels[i * 3 + 2] = 7;
  }
  return b;
}

TEST(RawPreview, SizesAfterTheLimit) {
  struct Case {
    uint32_t w, h, want_w, want_h;
  };
  // The longer side is held to 2560 and the other follows in proportion, rounded: 2000 * 2560 /
  // 3000 = 1706.67 gives 1707. Sizes already within the limit are not enlarged.
  const Case cases[] = {{3000, 2000, 2560, 1707}, {2560, 1440, 2560, 1440}, {1620, 1080, 1620, 1080},
                        {5120, 1, 2560, 1}, {2561, 2561, 2560, 2560}};
  for (const Case& c : cases) {
    auto p = raw_preview_from_thumbnail(bitmap(c.w, c.h));
    ASSERT_TRUE(p) << c.w << "x" << c.h;
    EXPECT_EQ(p->width, c.want_w);
    EXPECT_EQ(p->height, c.want_h);
    EXPECT_EQ(p->rgba.size(), uint64_t{c.want_w} * c.want_h);
  }
  EXPECT_EQ(scaled_preview_side(4000, 6000), 1707u);
  // 1 * 2560 / 100000 is about 0.03, yet a side never drops to zero.
  EXPECT_EQ(scaled_preview_side(1, 100000), 1u);
}

TEST(RawPreview, TurnedUprightAsRgbaWords) {
  // 3 x 2, one clockwise quarter turn: 2 x 3, the old bottom-left pixel at the top left.
  auto p = raw_preview_from_thumbnail(bitmap(3, 2, 1));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->width, 2u);
  ASSERT_EQ(p->height, 3u);
  // Read as a number, a word holds alpha, blue, green, red from the high byte down, so 0xFF070100
  // is row 1, column 0.
  EXPECT_EQ(p->rgba[0], 0xFF070100u);  // x 0, y 1
  EXPECT_EQ(p->rgba[1], 0xFF070000u);  // x 0, y 0
  EXPECT_EQ(p->rgba[5], 0xFF070002u);  // x 2, y 0
  auto half = raw_preview_from_thumbnail(bitmap(3, 2, 2));
  ASSERT_TRUE(half);
  // A half turn puts the old last pixel, x 2 and y 1, first.
  EXPECT_EQ(half->rgba[0], 0xFF070102u);
}

TEST(RawPreview, UntrustworthySizesGiveNoPreview) {
  RawThumbnailBitmap huge;
  huge.width = 40000;
  huge.height = 10;
  EXPECT_FALSE(raw_preview_from_thumbnail(huge));
  RawThumbnailBitmap short_bytes = bitmap(10, 10);
  short_bytes.height = 1u << 30;  // states far more rows than it carries
  EXPECT_FALSE(raw_preview_from_thumbnail(short_bytes));
  // Only the start and end of image markers, with no frame between them.
  EXPECT_FALSE(raw_preview_from_thumbnail(RawThumbnailJpeg{{0xFF, 0xD8, 0xFF, 0xD9}, 0}));

  // A real JPEG, then the same with a frame header that states 60000 x 60000.
  TempDir dir;
  const auto jpg = dir / "t.jpg";
  ASSERT_EQ(std::system(("convert -size 40x30 xc:#204060 " + jpg.string() + " 2>/dev/null").c_str()), 0);
  std::string bytes = read_text(jpg);
  RawThumbnailJpeg good{std::vector<uint8_t>(bytes.begin(), bytes.end()), 0};
  auto ok = raw_preview_from_thumbnail(good);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 40u);
  EXPECT_EQ(ok->height, 30u);
  size_t sof = std::string::npos;
  // Finds the first start of frame marker, 0xC0 to 0xCF without C4, C8 and CC, which are not frame
  // headers. The bound keeps the size bytes, up to sof + 8, inside the file.
  for (size_t i = 0; i + 8 < bytes.size(); ++i)
    if (static_cast<uint8_t>(bytes[i]) == 0xFF && (static_cast<uint8_t>(bytes[i + 1]) & 0xF0) == 0xC0 &&
        static_cast<uint8_t>(bytes[i + 1]) != 0xC4 && static_cast<uint8_t>(bytes[i + 1]) != 0xC8 &&
        static_cast<uint8_t>(bytes[i + 1]) != 0xCC) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, std::string::npos);
  // Marker, length and precision take five bytes; height then width follow, two bytes each, high
  // byte first.
  for (size_t k : {sof + 5, sof + 7}) {
    bytes[k] = static_cast<char>(0xEA);  // 60000 = 0xEA60
    bytes[k + 1] = static_cast<char>(0x60);
  }
  RawThumbnailJpeg forged{std::vector<uint8_t>(bytes.begin(), bytes.end()), 0};
  EXPECT_FALSE(raw_preview_from_thumbnail(forged));
}

TEST(RawPreview, JobSendsNothingForAFileWithoutThumbnail) {
  auto [sender, receiver] = io::OneShot<RawPreview>::make();
  int repaints = 0;
  // The job owns the sender, so dropping it unsent is what closes the receiver.
  raw_preview_job(std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(1000, 0x42)), std::move(sender),
                  [&] { ++repaints; });
  EXPECT_TRUE(receiver.closed());
  EXPECT_EQ(repaints, 0);
}

}  // namespace
