// QOI: a 14-byte header and a byte stream of run, index, difference and literal chunks, ended by seven zero
// bytes and a one. Every read is checked against the end of the input.
#include <cstring>

#include "io/codecs.h"

namespace io {

namespace {

// Keeps only a view of the input, so the bytes must outlive the decoder. open() has to succeed
// before decode(), which relies on the size, layout and channels_ that open() took from the
// header.
class QoiDecoder final : public ImageDecoder {
 public:
  Result<void, ImageError> open(std::span<const uint8_t> b) {
    b_ = b;
    // The length test comes first: it covers the four magic bytes and each fixed offset up to
    // b[13] that is read below.
    if (b.size() < 14 || std::memcmp(b.data(), "qoif", 4) != 0)
      return fail(ImageError{ImageErrorKind::Decoding, "not a QOI file"});
    // Big-endian read: bytes 00 00 01 00 give 256. The casts keep a high byte of 128 or more from
    // being shifted into an int's sign bit.
    auto be = [&](size_t o) { return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3]; };
    header_.width = be(4);
    header_.height = be(8);
    channels_ = b[12];
    if (channels_ != 3 && channels_ != 4) return fail(ImageError{ImageErrorKind::Decoding, "QOI channels"});
    if (b[13] > 1) return fail(ImageError{ImageErrorKind::Decoding, "QOI colour space"});
    header_.layout = channels_ == 4 ? DecodedLayout::Rgba8 : DecodedLayout::Rgb8;
    return {};
  }

  Result<DecodedImage, ImageError> decode() override {
    DecodedImage out;
    out.width = header_.width;
    out.height = header_.height;
    out.layout = header_.layout;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and slip past the
    // length check.
    const uint64_t px = uint64_t(out.width) * out.height;
    // Each chunk gives at most 62 pixels from one byte: a stream this short cannot hold the stated size.
    if (px / 62 > b_.size()) return fail(ImageError{ImageErrorKind::Decoding, "QOI data too short"});
    out.u8.resize(px * channels_);
    // The zeroed table and the opaque black starting pixel are part of the format, since the first
    // chunks may refer to either.
    uint8_t index[64][4] = {};
    uint8_t r = 0, g = 0, bl = 0, a = 255;
    size_t p = 14;
    const size_t end = b_.size();
    uint32_t run = 0;
    for (uint64_t i = 0; i < px; ++i) {
      if (run > 0) {
        --run;
      } else {
        if (p >= end) return fail(ImageError{ImageErrorKind::Decoding, "QOI data ends early"});
        uint8_t c = b_[p++];
        // The two full-byte tags must be tested before the two-bit ones: their top bits are 11 as
        // well, so the last branch would take them for runs.
        if (c == 0xFE) {
          // p never passes end, so the unsigned subtraction cannot wrap.
          if (end - p < 3) return fail(ImageError{ImageErrorKind::Decoding, "QOI data ends early"});
          r = b_[p]; g = b_[p + 1]; bl = b_[p + 2];
          p += 3;
        } else if (c == 0xFF) {
          if (end - p < 4) return fail(ImageError{ImageErrorKind::Decoding, "QOI data ends early"});
          r = b_[p]; g = b_[p + 1]; bl = b_[p + 2]; a = b_[p + 3];
          p += 4;
        } else if ((c & 0xC0) == 0x00) {
          const uint8_t* e = index[c & 63];
          r = e[0]; g = e[1]; bl = e[2]; a = e[3];
        } else if ((c & 0xC0) == 0x40) {
          // Each two-bit field holds -2..1 with 2 added. The cast wraps modulo 256, as the format
          // wants: 0 with field 1 becomes 255.
          r = uint8_t(r + ((c >> 4) & 3) - 2);
          g = uint8_t(g + ((c >> 2) & 3) - 2);
          bl = uint8_t(bl + (c & 3) - 2);
        } else if ((c & 0xC0) == 0x80) {
          if (p >= end) return fail(ImageError{ImageErrorKind::Decoding, "QOI data ends early"});
          uint8_t d = b_[p++];
          // Red and blue are stored relative to green's change: c = 0xA5 gives dg = 5, and d =
          // 0x97 then gives red 5 - 8 + 9 = 6 and blue 5 - 8 + 7 = 4.
          int dg = (c & 63) - 32;
          g = uint8_t(g + dg);
          r = uint8_t(r + dg - 8 + ((d >> 4) & 15));
          bl = uint8_t(bl + dg - 8 + (d & 15));
        } else {
          // This pass writes one pixel itself, so a stored 4 yields five pixels in all.
          run = c & 63;
        }
        // Alpha counts in the slot even for three-channel files: opaque black lands in 2805 & 63 =
        // 53.
        uint8_t* e = index[(r * 3 + g * 5 + bl * 7 + a * 11) & 63];
        e[0] = r; e[1] = g; e[2] = bl; e[3] = a;
      }
      uint8_t* d = out.u8.data() + i * channels_;
      d[0] = r; d[1] = g; d[2] = bl;
      if (channels_ == 4) d[3] = a;
    }
    return out;
  }

 private:
  std::span<const uint8_t> b_;
  unsigned channels_ = 4;
};

}  // namespace

Result<std::unique_ptr<ImageDecoder>, ImageError> make_qoi_decoder(std::span<const uint8_t> bytes,
                                                                  const DecodeLimits&) {
  return opened_decoder<QoiDecoder>(bytes);
}

}  // namespace io
