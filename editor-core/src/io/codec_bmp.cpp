// BMP: the Windows and OS/2 headers, 1, 4 and 8-bit palettes, 16, 24 and 32-bit pixels with or without bit
// masks, RLE4 and RLE8, bottom-up and top-down rows. 32-bit files carry alpha when a mask names it.
#include <cstring>

#include "io/codecs.h"

namespace io {

namespace {

// Turns BMP bytes into 8-bit RGB or RGBA in two stages. open() checks the headers, then fixes the
// size, layout, channel masks and palette; decode() relies on those fields and must run after an
// open() that succeeded. Plain rows are converted one pixel at a time, while RLE data goes to
// decode_rle(), which draws through the same palette. Both paths flip bottom-up files so that the
// output starts with the top row. The decoder keeps a view of the input, not a copy, so the bytes
// must outlive it.
ImageError bad(const char* m) { return ImageError{ImageErrorKind::Decoding, m}; }

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Locates one colour channel inside a 16 or 32-bit pixel: shift is its lowest bit and bits its
// width.
struct Mask {
  uint32_t mask = 0;
  unsigned shift = 0, bits = 0;
  static Mask of(uint32_t m) {
    Mask k{m, 0, 0};
    // A zero mask has to leave here, because the search for the lowest set bit below would never
    // end.
    if (!m) return k;
    while (!((m >> k.shift) & 1)) ++k.shift;
    while (k.shift + k.bits < 32 && ((m >> (k.shift + k.bits)) & 1)) ++k.bits;
    return k;
  }
  // Widens the channel to 0..255 with rounding. For mask 0x03E0, shift is 5 and bits is 5, so a
  // field of 16 gives (16 * 255 + 15) / 31 = 132, and the full 31 gives 255.
  uint8_t get(uint32_t v) const {
    // An absent channel reads as 0; without this the division below would be by zero.
    if (!mask) return 0;
    uint32_t x = (v & mask) >> shift;
    // Shifting a 32-bit value by 32 is undefined, so a mask of all 32 bits gets its maximum
    // directly.
    uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return uint8_t((uint64_t(x) * 255 + maxv / 2) / maxv);
  }
};

class BmpDecoder final : public ImageDecoder {
 public:
  Result<void, ImageError> open(std::span<const uint8_t> b) {
    b_ = b;
    // 26 bytes are the 14-byte file header plus the smallest info header of 12, so the fixed reads
    // up to the 12-byte fields stay inside the input.
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return fail(bad("not a BMP file"));
    data_at_ = le32(&b[10]);
    uint32_t hs = le32(&b[14]);
    // The sum is taken in 64 bits so that a huge stated header size cannot wrap round and pass.
    if (hs < 12 || 14 + uint64_t(hs) > b.size()) return fail(bad("BMP header"));
    const uint8_t* h = &b[18];
    int64_t w = 0, ht = 0;
    // The 12-byte header has 16-bit sizes and palette entries of three bytes, without the fourth
    // byte of later headers.
    if (hs == 12) {
      w = le16(h);
      ht = int16_t(le16(h + 2));
      bpp_ = le16(h + 6);
      palette_entry_ = 3;
    } else {
      if (hs < 40) return fail(bad("BMP header"));
      w = int32_t(le32(h));
      ht = int32_t(le32(h + 4));
      bpp_ = le16(h + 10);
      compression_ = le32(h + 12);
      colors_used_ = le32(h + 28);
      palette_entry_ = 4;
      if (compression_ == 3 || compression_ == 6) {
        // Masks follow the 40-byte header, or sit inside a larger one.
        uint64_t at = 14 + 40;
        unsigned count = compression_ == 6 ? 4 : 3;
        if (at + 4 * count > b.size()) return fail(bad("BMP masks"));
        r_ = Mask::of(le32(&b[at]));
        g_ = Mask::of(le32(&b[at + 4]));
        b_mask_ = Mask::of(le32(&b[at + 8]));
        // The fourth mask is read when the compression promises it or when the header is long
        // enough to contain it. With hs of 56 or more, the size check above already covers these
        // four bytes.
        if (count == 4 || hs >= 56) a_ = Mask::of(le32(&b[at + 12]));
        masks_end_ = at + 4 * (hs > 40 ? 0 : count);
      }
    }
    // A negative height marks rows stored from the top. The sign is kept here before the height is
    // made positive.
    top_down_ = ht < 0;
    if (ht < 0) ht = -ht;
    if (w <= 0 || ht <= 0) return fail(bad("BMP size"));
    // Negating in 64 bits turns the lowest 32-bit height into 2147483648, which is refused here.
    if (w > INT32_MAX || ht > INT32_MAX) return fail(bad("BMP size"));
    header_.width = uint32_t(w);
    header_.height = uint32_t(ht);
    palette_at_ = 14 + uint64_t(hs) + ((compression_ == 3 || compression_ == 6) && hs == 40 ? (compression_ == 6 ? 16 : 12) : 0);
    switch (bpp_) {
      case 1: case 4: case 8:
        // RLE8 belongs only to 8-bit pixels and RLE4 only to 4-bit ones; decode() later picks the
        // RLE path from the compression alone.
        if (!(compression_ == 0 || (compression_ == 1 && bpp_ == 8) || (compression_ == 2 && bpp_ == 4)))
          return fail(ImageError{ImageErrorKind::UnsupportedVariant, "BMP compression"});
        break;
      case 16: case 24: case 32:
        if (!(compression_ == 0 || ((compression_ == 3 || compression_ == 6) && bpp_ != 24)))
          return fail(ImageError{ImageErrorKind::UnsupportedVariant, "BMP compression"});
        break;
      default: return fail(ImageError{ImageErrorKind::UnsupportedVariant, "BMP bit depth"});
    }
    // Uncompressed 16-bit pixels have five bits per channel, with the top bit unused.
    if (compression_ == 0 && bpp_ == 16) {
      r_ = Mask::of(0x7C00); g_ = Mask::of(0x03E0); b_mask_ = Mask::of(0x001F);
    }
    if (compression_ == 0 && bpp_ == 32) {
      r_ = Mask::of(0x00FF0000); g_ = Mask::of(0x0000FF00); b_mask_ = Mask::of(0x000000FF);
      // A v3+ header may state an alpha mask even for plain 32-bit rows.
      if (hs >= 56) a_ = Mask::of(le32(&b[14 + 52]));
    }
    // Decides between three and four output bytes per pixel, so it must follow every assignment to
    // a_.
    alpha_ = (bpp_ == 32 || bpp_ == 16) && a_.mask != 0;
    header_.layout = alpha_ ? DecodedLayout::Rgba8 : DecodedLayout::Rgb8;
    if (bpp_ <= 8) {
      // A stated count of 0 means the full palette for the depth, such as 16 colours for 4 bits.
      uint64_t n = colors_used_ ? colors_used_ : (1ull << bpp_);
      if (n > 256) return fail(bad("BMP palette"));
      if (palette_at_ + n * palette_entry_ > b.size()) return fail(bad("BMP palette"));
      // The table has 256 entries whatever the file states, so an index beyond its colours gives
      // black instead of a read past the end.
      palette_.assign(256 * 3, 0);
      for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* e = &b[palette_at_ + i * palette_entry_];
        // Entries are stored blue, green, red and are turned to RGB here, so the pixel loops can
        // copy three bytes as they are.
        palette_[i * 3 + 0] = e[2];
        palette_[i * 3 + 1] = e[1];
        palette_[i * 3 + 2] = e[0];
      }
    }
    if (data_at_ > b.size()) return fail(bad("BMP data offset"));
    return {};
  }

  Result<DecodedImage, ImageError> decode() override {
    DecodedImage out;
    out.width = header_.width;
    out.height = header_.height;
    out.layout = header_.layout;
    const uint64_t w = out.width, h = out.height, n = alpha_ ? 4 : 3;
    if (compression_ == 1 || compression_ == 2) return decode_rle(out);
    // Rows are padded to four bytes. Three 24-bit pixels take 72 bits, and (72 + 31) / 32 * 4
    // gives 12 bytes.
    const uint64_t stride = ((w * bpp_ + 31) / 32) * 4;
    // The subtraction cannot wrap, because open() refused a data offset beyond the end.
    if (stride * h > b_.size() - data_at_) return fail(bad("BMP data too short"));
    out.u8.resize(w * h * n);
    for (uint64_t row = 0; row < h; ++row) {
      const uint8_t* s = b_.data() + data_at_ + row * stride;
      uint64_t y = top_down_ ? row : h - 1 - row;
      uint8_t* d = out.u8.data() + y * w * n;
      for (uint64_t x = 0; x < w; ++x, d += n) {
        if (bpp_ <= 8) {
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 takes the low half of
          // byte 2; at 1 bit, it takes bit 2 of byte 0.
          unsigned idx = bpp_ == 8 ? s[x] : bpp_ == 4 ? (s[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (s[x / 8] >> (7 - x % 8)) & 1;
          std::memcpy(d, &palette_[idx * 3], 3);
        } else if (bpp_ == 24) {
          d[0] = s[x * 3 + 2]; d[1] = s[x * 3 + 1]; d[2] = s[x * 3];
        } else {
          uint32_t v = bpp_ == 16 ? le16(s + x * 2) : le32(s + x * 4);
          d[0] = r_.get(v); d[1] = g_.get(v); d[2] = b_mask_.get(v);
          if (alpha_) d[3] = a_.get(v);
        }
      }
    }
    return out;
  }

 private:
  Result<DecodedImage, ImageError> decode_rle(DecodedImage& out) {
    const uint64_t w = out.width, h = out.height;
    // Each RLE pair yields at most 255 pixels; a stream this short cannot cover the image.
    if ((w * h) / 255 / 2 > b_.size() - data_at_ + 1) return fail(bad("BMP data too short"));
    // Starts all black, which is what pixels skipped by a jump or an early line end keep.
    out.u8.assign(w * h * 3, 0);
    uint64_t x = 0, row = 0;
    size_t p = data_at_;
    // Pixels outside the image are dropped but still advance x, so an overlong run neither writes
    // past the buffer nor spills into the next row.
    auto put = [&](unsigned idx) {
      if (x < w && row < h) {
        uint64_t y = top_down_ ? row : h - 1 - row;
        std::memcpy(&out.u8[(y * w + x) * 3], &palette_[(idx & 255) * 3], 3);
      }
      ++x;
    };
    while (p + 1 < b_.size()) {
      uint8_t a = b_[p], c = b_[p + 1];
      p += 2;
      if (a > 0) {
        // An RLE4 run alternates two colours, high half first: the pair 5, 0x12 draws 1 2 1 2 1.
        for (unsigned i = 0; i < a; ++i) put(compression_ == 1 ? c : (i % 2 ? c & 15 : c >> 4));
        continue;
      }
      // A first byte of 0 is an escape: 0 ends the line, 1 ends the bitmap, 2 moves the position,
      // and larger values count literal pixels.
      if (c == 0) { x = 0; ++row; continue; }
      if (c == 1) return out;
      if (c == 2) {
        if (p + 1 >= b_.size()) break;
        x += b_[p]; row += b_[p + 1];
        p += 2;
        continue;
      }
      uint64_t bytes = compression_ == 1 ? c : (c + 1) / 2;
      if (p + bytes > b_.size()) break;
      for (unsigned i = 0; i < c; ++i) put(compression_ == 1 ? b_[p + i] : (i % 2 ? b_[p + i / 2] & 15 : b_[p + i / 2] >> 4));
      // Literal pixels are padded to an even number of bytes. Five RLE4 pixels use 3 bytes, and p
      // moves on by 4.
      p += (bytes + 1) & ~uint64_t(1);
      if (row > h) break;
    }
    // Success needs the end-of-bitmap code; running out of input is an error even if every pixel
    // was drawn.
    return fail(bad("BMP RLE data ends early"));
  }

  std::span<const uint8_t> b_;
  uint64_t data_at_ = 0, palette_at_ = 0, masks_end_ = 0;
  unsigned bpp_ = 0, palette_entry_ = 4;
  uint32_t compression_ = 0, colors_used_ = 0;
  bool top_down_ = false, alpha_ = false;
  Mask r_, g_, b_mask_, a_;
  std::vector<uint8_t> palette_;
};

}  // namespace

Result<std::unique_ptr<ImageDecoder>, ImageError> make_bmp_decoder(std::span<const uint8_t> bytes,
                                                                  const DecodeLimits&) {
  return opened_decoder<BmpDecoder>(bytes);
}

}  // namespace io
