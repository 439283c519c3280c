// Netpbm: P1 to P6 (plain and raw bitmaps, gray maps and pixmaps) and P7 (PAM) with gray, gray-alpha, RGB,
// RGB-alpha and black-and-white tuples. Samples above 255 are 16-bit big-endian; any maxval is scaled to the
// full range of its depth.
#include <algorithm>
#include <array>
#include <cstring>

#include "io/codecs.h"
#include "raster/pool.h"

namespace io {

namespace {

// Reads Netpbm files in two stages that share the cursor p_. open() parses the text header,
// through open_pam() for P7, sets the layout and leaves p_ where the samples begin. decode() first
// checks the remaining input against the stated size, then takes one of several paths: packed
// bits, text numbers, black-and-white bytes or raw samples. Output is 8-bit for a maxval up to 255
// and 16-bit above it. The input is viewed, not copied, and must outlive the decoder.
ImageError bad(const char* m) { return ImageError{ImageErrorKind::Decoding, m}; }

class PnmDecoder final : public ImageDecoder {
 public:
  Result<void, ImageError> open(std::span<const uint8_t> b) {
    b_ = b;
    if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '7') return fail(bad("not a PNM file"));
    kind_ = b[1] - '0';
    p_ = 2;
    if (kind_ == 7) return open_pam();
    uint64_t w = 0, h = 0;
    if (!number(w) || !number(h)) return fail(bad("PNM header"));
    if (kind_ == 1 || kind_ == 4)
      maxval_ = 1;
    else if (!number(maxval_) || maxval_ == 0 || maxval_ > 65535)
      return fail(bad("PNM maxval"));
    // Skipping white space freely would be wrong here, since a first sample of 0x20 or 0x23 would
    // be taken for a space or a comment.
    if (kind_ >= 4) {  // exactly one white-space byte before raw data
      if (p_ >= b_.size()) return fail(bad("PNM header"));
      ++p_;
    }
    if (w > UINT32_MAX || h > UINT32_MAX) return fail(ImageError{ImageErrorKind::Limits, "PNM size"});
    header_.width = uint32_t(w);
    header_.height = uint32_t(h);
    channels_ = (kind_ == 3 || kind_ == 6) ? 3 : 1;
    set_layout();
    return {};
  }

  Result<DecodedImage, ImageError> decode() override {
    DecodedImage out;
    out.width = header_.width;
    out.height = header_.height;
    out.layout = header_.layout;
    const uint64_t w = out.width, h = out.height, n = channels_;
    const uint64_t samples = w * h * n;
    // The same threshold as in set_layout(), so the buffer that is filled matches the reported
    // layout.
    const bool wide = maxval_ > 255;
    // Refuse stated sizes the input cannot hold before allocating: raw data needs its exact bytes, plain
    // bitmaps a digit per sample, plain maps a digit and a separator per sample.
    const uint64_t left = b_.size() - p_;
    uint64_t least = 0;
    // P4 rows start on a byte boundary, so 10 pixels take 2 bytes. For a plain map, three samples
    // need at least 5 bytes, as in "1 2 3"; the last one needs no separator.
    if (kind_ == 4) least = ((w + 7) / 8) * h;
    else if (kind_ >= 5) least = wide ? samples * 2 : samples;
    else if (kind_ == 1) least = samples;
    else least = samples == 0 ? 0 : samples * 2 - 1;
    if (least > left) return fail(bad("PNM data too short"));
    if (wide) out.u16.resize(samples); else out.u8.resize(samples);
    // Stores sample i, scaled with rounding: 50 of maxval 100 becomes (50 * 255 + 50) / 100 = 128.
    // The bitmap branch can write to u8 without asking, because those files have maxval 1 and are
    // never wide.
    auto put = [&](uint64_t i, uint64_t v) {
      if (kind_ == 1 || kind_ == 4 || bw_) {
        // Bitmaps: 1 is black in P1/P4, white in a black-and-white PAM.
        bool white = (kind_ == 7) ? v != 0 : v == 0;
        out.u8[i] = white ? 255 : 0;
        return;
      }
      // A sample above the stated maxval is held at full scale; unclamped, it would wrap when
      // narrowed.
      if (v > maxval_) v = maxval_;
      if (wide)
        out.u16[i] = uint16_t((v * 65535 + maxval_ / 2) / maxval_);
      else
        out.u8[i] = uint8_t((v * 255 + maxval_ / 2) / maxval_);
    };
    if (kind_ == 4) {
      uint64_t row = (w + 7) / 8;
      for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) put(y * w + x, (b_[p_ + y * row + x / 8] >> (7 - x % 8)) & 1);
      return out;
    }
    if (kind_ <= 3) {
      for (uint64_t i = 0; i < samples; ++i) {
        uint64_t v = 0;
        if (kind_ == 1) {
          // Digits of a plain bitmap may stand without separators, so "101" is three samples.
          // number() would read it as one.
          skip_space();
          if (p_ >= b_.size() || (b_[p_] != '0' && b_[p_] != '1')) return fail(bad("PNM data"));
          v = b_[p_++] - '0';
        } else if (!number(v)) {
          return fail(bad("PNM data"));
        }
        put(i, v);
      }
      return out;
    }
    if (bw_) {
      // Each sample has a whole byte in this PAM form, unlike the packed bits of P4.
      for (uint64_t i = 0; i < samples; ++i) put(i, b_[p_ + i]);
      return out;
    }
    // Full-range samples are already what the scaling gives; other maxvals go through a table of it. Large
    // images are converted in parallel chunks.
    const uint8_t* src = b_.data() + p_;
    constexpr size_t GRAIN = size_t(1) << 20;
    if (!wide) {
      uint8_t* dst = out.u8.data();
      if (maxval_ == 255) {
        // Chunks cover separate ranges of the output and share only data they read, so they need
        // no locking.
        pool::parallel_for_chunks(samples, GRAIN, [&](size_t b, size_t e) { std::memcpy(dst + b, src + b, e - b); });
      } else {
        std::array<uint8_t, 256> lut;
        // Uses the same clamp and rounding as put(), so raw and plain files with equal samples
        // give equal pixels.
        for (uint64_t v = 0; v < 256; ++v) lut[v] = uint8_t((std::min(v, maxval_) * 255 + maxval_ / 2) / maxval_);
        pool::parallel_for_chunks(samples, GRAIN, [&](size_t b, size_t e) {
          for (size_t i = b; i < e; ++i) dst[i] = lut[src[i]];
        });
      }
      return out;
    }
    uint16_t* dst = out.u16.data();
    if (maxval_ == 65535) {
      pool::parallel_for_chunks(samples, GRAIN, [&](size_t b, size_t e) {
        // Joins the two bytes by value, so the result does not depend on the machine's byte order:
        // 0x12, 0x34 gives 0x1234.
        for (size_t i = b; i < e; ++i) dst[i] = uint16_t(src[2 * i] << 8 | src[2 * i + 1]);
      });
    } else {
      // One entry for each possible 16-bit sample, so a value above maxval still finds an entry.
      std::vector<uint16_t> lut(65536);
      for (uint64_t v = 0; v < 65536; ++v)
        lut[v] = uint16_t((std::min(v, maxval_) * 65535 + maxval_ / 2) / maxval_);
      pool::parallel_for_chunks(samples, GRAIN, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) dst[i] = lut[src[2 * i] << 8 | src[2 * i + 1]];
      });
    }
    return out;
  }

 private:
  // A comment is skipped up to its line end, which the next turn of the loop takes as white space.
  // Comments may therefore stand between any two numbers.
  void skip_space() {
    while (p_ < b_.size()) {
      uint8_t c = b_[p_];
      if (c == '#') {
        while (p_ < b_.size() && b_[p_] != '\n' && b_[p_] != '\r') ++p_;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++p_;
      } else {
        break;
      }
    }
  }
  // Reads one decimal number and leaves p_ on the byte after its last digit. Returns false when no
  // digit follows, and v may hold a partial value if the number is too large.
  bool number(uint64_t& v) {
    skip_space();
    if (p_ >= b_.size() || b_[p_] < '0' || b_[p_] > '9') return false;
    v = 0;
    while (p_ < b_.size() && b_[p_] >= '0' && b_[p_] <= '9') {
      v = v * 10 + (b_[p_] - '0');
      // Checking after every digit keeps v far below the 64-bit limit, however many digits the
      // input has.
      if (v > UINT32_MAX) return false;
      ++p_;
    }
    return true;
  }
  // Skips only spaces and tabs, so it cannot run into the next line; at a line end it returns an
  // empty string.
  std::string word() {
    while (p_ < b_.size() && (b_[p_] == ' ' || b_[p_] == '\t')) ++p_;
    std::string s;
    while (p_ < b_.size() && b_[p_] > ' ') s.push_back(char(b_[p_++]));
    return s;
  }
  void line_end() {
    while (p_ < b_.size() && b_[p_] != '\n') ++p_;
    if (p_ < b_.size()) ++p_;
  }
  // Reads lines of a key and a value, in any order, until ENDHDR. An unknown key is ignored if a
  // number follows it and is an error otherwise.
  Result<void, ImageError> open_pam() {
    line_end();
    uint64_t w = 0, h = 0, depth = 0;
    std::string tuple;
    for (;;) {
      if (p_ >= b_.size()) return fail(bad("PAM header"));
      std::string key = word();
      if (key.empty()) { line_end(); continue; }
      if (key[0] == '#') { line_end(); continue; }
      // Moving past the line end puts p_ on the first sample byte, where decode() begins.
      if (key == "ENDHDR") { line_end(); break; }
      if (key == "TUPLTYPE") { tuple = word(); line_end(); continue; }
      uint64_t v = 0;
      if (!number(v)) return fail(bad("PAM header"));
      if (key == "WIDTH") w = v;
      else if (key == "HEIGHT") h = v;
      else if (key == "DEPTH") depth = v;
      else if (key == "MAXVAL") maxval_ = v;
      line_end();
    }
    // A missing DEPTH stays 0 and is refused, while a missing MAXVAL keeps the default of 255.
    if (depth < 1 || depth > 4 || maxval_ == 0 || maxval_ > 65535) return fail(bad("PAM header"));
    // Compares only the start of the name, so a tuple type with a suffix for alpha is accepted
    // too.
    bw_ = tuple.rfind("BLACKANDWHITE", 0) == 0;
    if (bw_ && maxval_ != 1) return fail(bad("PAM header"));
    header_.width = uint32_t(std::min<uint64_t>(w, UINT32_MAX));
    header_.height = uint32_t(std::min<uint64_t>(h, UINT32_MAX));
    channels_ = unsigned(depth);
    set_layout();
    return {};
  }
  // Needs maxval_ and channels_ to be final, with 1 to 4 channels, since the count indexes the
  // tables.
  void set_layout() {
    bool wide = maxval_ > 255;
    static const DecodedLayout l8[] = {DecodedLayout::L8, DecodedLayout::La8, DecodedLayout::Rgb8, DecodedLayout::Rgba8};
    static const DecodedLayout l16[] = {DecodedLayout::L16, DecodedLayout::La16, DecodedLayout::Rgb16,
                                        DecodedLayout::Rgba16};
    header_.layout = wide ? l16[channels_ - 1] : l8[channels_ - 1];
  }

  std::span<const uint8_t> b_;
  size_t p_ = 0;
  int kind_ = 0;
  uint64_t maxval_ = 255;
  unsigned channels_ = 1;
  bool bw_ = false;
};

}  // namespace

Result<std::unique_ptr<ImageDecoder>, ImageError> make_pnm_decoder(std::span<const uint8_t> bytes,
                                                                  const DecodeLimits&) {
  return opened_decoder<PnmDecoder>(bytes);
}

}  // namespace io
