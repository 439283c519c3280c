/*
 * Checks the PSD channel encoders against bytes worked out by hand, by decoding their output, and
 * against a plainer writer. Row packing is tested alone first, then whole channels, whose samples
 * come from a callback that fills one row of 16-bit values at a time. Zip channels are inflated
 * with zlib and their row differences added up again. The last test sends channels of several
 * sizes through the encoder in turn and compares each with plain_zip_channel.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "psd/psd_decode.h"
#include "psd/psd_encode.h"

namespace {

std::vector<uint8_t> packed(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  psd::pack_bits(row.data(), row.size(), out);
  return out;
}

TEST(PsdPackBits, RowsPackToTheDocumentedBytes) {
  // A header n up to 127 announces n + 1 literal bytes, one above 128 announces 257 - n copies of
  // the next byte. So 200 sevens become 0x81 (128 copies) and 0xB9 (72 copies). Two equal bytes
  // stay literal, three make a run.
  struct Case {
    std::vector<uint8_t> row, expected;
  } cases[] = {
      {std::vector<uint8_t>(200, 7), {0x81, 7, 0xB9, 7}},
      {{9, 9}, {0x01, 9, 9}},
      {{4}, {0x00, 4}},
      {{1, 2, 2, 2, 3}, {0x00, 1, 0xFE, 2, 0x00, 3}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(packed(c.row), c.expected);
}

TEST(PsdPackBits, LongLiteralsSplitAt128AndEveryRowUnpacksToItself) {
  std::vector<uint8_t> literal(300);
  for (size_t i = 0; i < literal.size(); ++i) literal[i] = uint8_t(i);
  const std::vector<uint8_t> p = packed(literal);
  EXPECT_EQ(p[0], 127);
  // The first header covers 128 literals, which puts the second at 1 + 128 = 129.
  EXPECT_EQ(p[129], 127);
  std::mt19937 rng(5);
  for (int n = 0; n < 300; ++n) {
    std::vector<uint8_t> row(rng() % 700);
    for (auto& b : row) b = uint8_t(rng() % 3 == 0 ? 0 : rng() % 4);
    const std::vector<uint8_t> q = packed(row);
    EXPECT_EQ(psd::unpack_bits(q.data(), q.size(), row.size()), row);
  }
}

std::vector<uint8_t> inflate_all(const uint8_t* data, size_t n, size_t expected) {
  // The spare 16 bytes let a slightly overlong stream inflate, so that the caller's comparison
  // shows the excess. uncompress also verifies the trailing Adler-32, so Z_OK covers the checksum.
  std::vector<uint8_t> out(expected + 16);
  uLongf len = out.size();
  EXPECT_EQ(uncompress(out.data(), &len, data, n), Z_OK);
  out.resize(len);
  return out;
}

TEST(PsdZipChannel, BandsJoinIntoOneStreamOfRowDifferencesWithTheWholeChecksum) {
  struct Case {
    uint64_t w, h;
  } cases[] = {{300, 1}, {37, 600}, {256, 256}};
  for (const Case& c : cases) {
    auto value = [](uint64_t x, uint64_t y) { return uint16_t(x * x * 31 + y * 1000 + (y % 7) * 5); };
    const std::vector<uint8_t> ch = psd::encode_zip_channel(c.w, c.h, [&](uint64_t y, uint16_t* out) {
      for (uint64_t x = 0; x < c.w; ++x) out[x] = value(x, y);
    });
    ASSERT_GE(ch.size(), 8u);
    // Big-endian compression word 3 (zip with prediction), then the zlib header, so the stream to
    // inflate starts at offset 2.
    EXPECT_EQ(ch[0], 0);
    EXPECT_EQ(ch[1], 3);
    EXPECT_EQ(ch[2], 0x78);
    EXPECT_EQ(ch[3], 0x01);
    const std::vector<uint8_t> raw = inflate_all(ch.data() + 2, ch.size() - 2, c.w * c.h * 2);
    ASSERT_EQ(raw.size(), c.w * c.h * 2);
    for (uint64_t y = 0; y < c.h; ++y) {
      // Prediction restarts at 0 on each row. For y = 1 the first samples 1005 and 1036 are stored
      // as 1005 and 31; the uint16_t sum undoes differences that wrapped.
      uint16_t prev = 0;
      for (uint64_t x = 0; x < c.w; ++x) {
        const size_t at = (y * c.w + x) * 2;
        const uint16_t d = uint16_t((raw[at] << 8) | raw[at + 1]);
        ASSERT_EQ(uint16_t(prev + d), value(x, y)) << c.w << "x" << c.h << " at " << x << "," << y;
        prev = value(x, y);
      }
    }
  }
}

TEST(PsdZipChannel, OneRowOfAConstantIsItsValueThenZeros) {
  const std::vector<uint8_t> ch =
      psd::encode_zip_channel(300, 1, [](uint64_t, uint16_t* out) { std::fill(out, out + 300, uint16_t(1000)); });
  const std::vector<uint8_t> raw = inflate_all(ch.data() + 2, ch.size() - 2, 600);
  std::vector<uint8_t> expected(600, 0);
  expected[0] = 0x03;
  expected[1] = 0xE8;
  EXPECT_EQ(raw, expected);
}

TEST(PsdPackedChannel, TableHasOneCountPerRowAndRowsAreEightBitSamples) {
  const std::vector<uint8_t> ch = psd::encode_packed_channel(3, 2, [](uint64_t y, uint16_t* out) {
    out[0] = 0, out[1] = 65535, out[2] = uint16_t(y == 0 ? 32896 : 257);
  });
  // word 1, counts 4 and 4, rows 02 00 FF 80 and 02 00 FF 01
  const std::vector<uint8_t> expected{0, 1, 0, 4, 0, 4, 2, 0, 255, 128, 2, 0, 255, 1};
  EXPECT_EQ(ch, expected);
  EXPECT_EQ(psd::empty_channel(), (std::vector<uint8_t>{0, 0}));
  // Zero width gives the same two bytes as empty_channel, with no stream after them.
  EXPECT_EQ(psd::encode_zip_channel(0, 5, [](uint64_t, uint16_t*) {}), (std::vector<uint8_t>{0, 0}));
}

}  // namespace

namespace {

// The zip channel as each band on its own fresh deflate stream gives it: the bytes the writer must keep giving
// now that its threads reuse their streams and buffers.
std::vector<uint8_t> plain_zip_channel(uint64_t w, uint64_t h, const std::function<void(uint64_t, uint16_t*)>& rows) {
  std::vector<uint8_t> out = {0, 3, 0x78, 0x01};
  uLong adler = 1;
  std::vector<uint16_t> v(w);
  for (uint64_t y0 = 0; y0 < h; y0 += psd::BAND_ROWS) {
    const uint64_t n = std::min(psd::BAND_ROWS, h - y0);
    std::vector<uint8_t> raw;
    for (uint64_t k = 0; k < n; ++k) {
      rows(y0 + k, v.data());
      uint16_t prev = 0;
      for (uint64_t x = 0; x < w; ++x) {
        const uint16_t d = uint16_t(v[x] - prev);
        prev = v[x];
        raw.push_back(uint8_t(d >> 8));
        raw.push_back(uint8_t(d));
      }
    }
    z_stream z{};
    // Negative window bits give raw deflate without its own header or trailer: out already holds
    // the one header, and the combined checksum follows the last band.
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> buf(deflateBound(&z, raw.size()) + 64);
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = buf.data();
    z.avail_out = uInt(buf.size());
    // A sync flush ends a band on a byte boundary without a final block, so the next band's bytes
    // can follow directly; the last band closes the stream.
    deflate(&z, y0 + n == h ? Z_FINISH : Z_SYNC_FLUSH);
    out.insert(out.end(), buf.begin(), buf.begin() + ptrdiff_t(buf.size() - z.avail_out));
    deflateEnd(&z);
    adler = adler32_combine(adler, adler32(1, raw.data(), uInt(raw.size())), z_off_t(raw.size()));
  }
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(adler >> s));
  return out;
}

}  // namespace

TEST(PsdZipChannel, EqualsFreshStreamsPerBandBitForBit) {
  // Channels of several sizes one after another on the same threads (a large one before small ones, so reused
  // buffers hold older bytes), with 16-bit extremes, constant runs and noise; one band, several, a short last one.
  struct Case {
    uint64_t w, h;
    int kind;  // 0 noise, 1 extremes alternating, 2 constant
  } cases[] = {{700, 600, 0}, {1, 1, 0}, {3, 257, 1}, {257, 256, 0}, {513, 300, 2}, {64, 1000, 1}, {1, 700, 0}};
  for (const Case& c : cases) {
    const auto rows = [&](uint64_t y, uint16_t* out) {
      // Seeding from row and width alone gives a row the same samples whichever thread asks for
      // it, in any order, and again for plain_zip_channel.
      std::mt19937 rng(uint32_t(y * 7 + c.w));
      for (uint64_t x = 0; x < c.w; ++x)
        out[x] = c.kind == 2 ? uint16_t(40000) : c.kind == 1 ? uint16_t(((x + y) % 3) ? 65535 : 0) : uint16_t(rng());
    };
    ASSERT_EQ(psd::encode_zip_channel(c.w, c.h, rows), plain_zip_channel(c.w, c.h, rows)) << c.w << "x" << c.h;
  }
}
