/*
 * Builds small layerless PSD files in memory and checks what the quick reader makes of their
 * merged image. The tests vary the size, mode, channels and merged flag passed to flat_file, or
 * damage single bytes of its result at fixed offsets, so its byte layout must stay as it is. A
 * read has three outcomes that are kept apart here: a document, success without a value, and an
 * error with a kind and a message.
 */
#include <gtest/gtest.h>

#include "psd/psd_encode.h"
#include "psd/psd_format.h"
#include "psd/psd_reader.h"

namespace {

// A file with no layers whose merged image is PackBits rows of one value per channel.
std::vector<uint8_t> flat_file(uint32_t w, uint32_t h, uint16_t mode, uint16_t channels, bool merged_flag = true,
                               std::vector<uint8_t> values = {}) {
  std::vector<uint8_t> b;
  psd::put_text(b, "8BPS");
  psd::put_u16(b, 1);
  b.resize(b.size() + 6, 0);
  psd::put_u16(b, channels);
  psd::put_u32(b, h);
  psd::put_u32(b, w);
  psd::put_u16(b, 8);
  psd::put_u16(b, mode);
  psd::put_u32(b, 0);
  std::vector<uint8_t> res;
  psd::put_text(res, "8BIM");
  psd::put_u16(res, 1057);
  psd::put_u16(res, 0);
  // The length counts five bytes though six follow: the last is padding to an even size and stays
  // out of the count. The merged flag is the fifth byte.
  psd::put_u32(res, 5);
  res.insert(res.end(), {0, 0, 0, 1, uint8_t(merged_flag ? 1 : 0), 0});
  psd::put_u32(b, uint32_t(res.size()));
  b.insert(b.end(), res.begin(), res.end());
  psd::put_u32(b, 0);
  // The layer section above has length zero, so the merged image starts here; 1 announces PackBits
  // rows.
  psd::put_u16(b, 1);
  std::vector<uint8_t> row;
  std::vector<std::vector<uint8_t>> rows(channels);
  for (uint16_t c = 0; c < channels; ++c) {
    // Without given values the channels hold 0, 50, 100 and so on; otherwise values needs an entry
    // for each channel. All rows of a channel are alike, so one packed row is repeated h times.
    const std::vector<uint8_t> samples(w, values.empty() ? uint8_t(50 * c) : values[c]);
    psd::pack_bits(samples.data(), samples.size(), rows[c]);
  }
  // The packed lengths of all rows of all channels come first, channel by channel, and the row
  // data follows in the same order.
  for (uint16_t c = 0; c < channels; ++c)
    for (uint32_t y = 0; y < h; ++y) psd::put_u16(b, uint16_t(rows[c].size()));
  for (uint16_t c = 0; c < channels; ++c)
    for (uint32_t y = 0; y < h; ++y) b.insert(b.end(), rows[c].begin(), rows[c].end());
  return b;
}

TEST(PsdQuickMerged, TheMergedImageIsAveragedToAtMost768Pixels) {
  // The longer side is brought down to 768 and the other follows: 4000 * 768 / 6000 = 512. Smaller
  // images keep their size, and a side never shrinks below 1, as 10000 x 1 shows.
  struct Case {
    uint32_t w, h, tw, th;
  } cases[] = {{6000, 4000, 768, 512}, {500, 300, 500, 300}, {10000, 1, 768, 1}};
  for (const Case& c : cases) {
    const psd::QuickMerged q = psd::quick_merged_document_bytes(flat_file(c.w, c.h, 3, 3));
    ASSERT_TRUE(q.ok()) << q.error().message;
    ASSERT_TRUE(q->has_value());
    const Document& d = **q;
    EXPECT_EQ(d.width, c.tw);
    EXPECT_EQ(d.height, c.th);
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].id, 0u);
    EXPECT_EQ(d.next_id, 1u);
    EXPECT_EQ(d.layers[0].name, "Background");
    // An average of equal samples is that sample, so the last pixel shows whether the blocks at
    // the edge are divided by the right count. Times 257 widens 8 bits to 16 exactly: 255 becomes
    // 65535.
    EXPECT_EQ(d.layers[0].pixels()->pixel_at(c.tw - 1, c.th - 1), (Rgba16{0, 50 * 257, 100 * 257, 65535}));
  }
}

TEST(PsdQuickMerged, AnswersForModesChannelsAndTheMergedFlag) {
  // A cleared flag is no failure: the result is ok but holds no document.
  const auto none = psd::quick_merged_document_bytes(flat_file(4, 4, 3, 3, false));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // Gray with an extra alpha channel reads only channel 0.
  const auto gray = psd::quick_merged_document_bytes(flat_file(4, 4, 1, 2, true, {200, 10}));
  ASSERT_TRUE(gray.ok() && gray->has_value());
  // Alpha is full although the second channel holds 10, so that channel was not taken for
  // transparency.
  EXPECT_EQ((*gray)->layers[0].pixels()->pixel_at(0, 0), (Rgba16{200 * 257, 200 * 257, 200 * 257, 65535}));
  // CMYK with 5 channels reads 4 and gets a K plane.
  const auto cmyk = psd::quick_merged_document_bytes(flat_file(4, 4, 4, 5, true, {1, 2, 3, 40, 99}));
  ASSERT_TRUE(cmyk.ok() && cmyk->has_value());
  const Document& d = **cmyk;
  EXPECT_EQ(d.mode, Mode::Cmyk);
  ASSERT_TRUE(d.layers[0].k_plane);
  // The plane holds the fourth value, 40, as an opaque gray; the fifth, 99, appears nowhere.
  EXPECT_EQ(d.layers[0].k_plane->pixel_at(3, 3), (Rgba16{40 * 257, 40 * 257, 40 * 257, 65535}));
}

TEST(PsdQuickMerged, FailuresCarryAKindAndTheReadersText) {
  std::vector<uint8_t> cut = flat_file(40, 40, 3, 3);
  cut.resize(cut.size() / 2);
  std::vector<uint8_t> not_psd = flat_file(4, 4, 3, 3);
  not_psd[0] = 'X';
  std::vector<uint8_t> psb = flat_file(4, 4, 3, 3);
  // Byte 5 is the low half of the version word that follows the four signature bytes, so this
  // turns version 1 into 2.
  psb[5] = 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    FileErrorKind kind;
    std::string text;  // the start of the message
  } cases[] = {
      {"unknown mode", flat_file(4, 4, 7, 3), FileErrorKind::Unsupported, "color mode 7"},
      {"truncated", cut, FileErrorKind::Corrupt, "truncated at "},
      {"other signature", not_psd, FileErrorKind::Unsupported, "not a PSD"},
      {"large document format", psb, FileErrorKind::Unsupported, "PSB (large document)"},
  };
  for (const Case& c : cases) {
    const auto q = psd::quick_merged_document_bytes(c.bytes);
    ASSERT_FALSE(q.ok()) << c.what;
    EXPECT_EQ(q.error().kind, c.kind) << c.what;
    // rfind with position 0 can match only at the start, which makes this a prefix test; the rest
    // of the message may vary.
    EXPECT_EQ(q.error().message.rfind(c.text, 0), 0u) << c.what << ": " << q.error().message;
  }
  const auto missing = psd::quick_merged_document(std::filesystem::path("/nonexistent/none.psd"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, FileErrorKind::NotFound);
}

}  // namespace
