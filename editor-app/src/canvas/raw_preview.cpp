/*
 * A raw file's embedded thumbnail becomes a small upright RGBA picture, away from the caller that
 * waits for it. raw_preview_job extracts the thumbnail and sends the result;
 * raw_preview_from_thumbnail decodes or checks it, turns it, shrinks it if it is too large and
 * packs the pixels. Failure at a step ends the job without a send, so the receiver must cope with
 * getting no preview.
 */
#include "canvas/raw_preview.h"

#include <algorithm>
#include <cmath>

#include "io/codecs.h"
#include "io/opened_image.h"
#include "lib.h"

namespace {

constexpr uint32_t MAX_SIDE = 30000;

struct Rgb8 {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> px;  // width x height x 3
};

std::optional<Rgb8> decode_jpeg(const std::vector<uint8_t>& bytes) {
  io::DecodeLimits limits;
  limits.max_width = MAX_SIDE;
  limits.max_height = MAX_SIDE;
  limits.max_alloc = io::max_alloc();
  auto dec = io::make_jpeg_decoder(bytes, limits);
  if (!dec) return std::nullopt;
  const io::ImageHeader& h = dec.value()->header();
  // The size in the header is checked against the memory limit before decode() runs, so an
  // oversized picture is refused early.
  if (!io::check_image_fits(h.width, h.height, 8, limits.max_alloc)) return std::nullopt;
  auto img = dec.value()->decode();
  if (!img) return std::nullopt;
  const io::DecodedImage& d = img.value();
  if (d.width == 0 || d.height == 0 || d.u8.empty()) return std::nullopt;
  const unsigned ch = io::layout_channels(d.layout);
  if (io::layout_bytes_per_pixel(d.layout) != ch) return std::nullopt;  // 8-bit layouts only
  Rgb8 out{d.width, d.height, std::vector<uint8_t>(uint64_t{d.width} * d.height * 3)};
  const uint64_t n = uint64_t{d.width} * d.height;
  // The pixel loop trusts this length: n pixels of ch bytes must be there before it indexes them.
  if (d.u8.size() < n * ch) return std::nullopt;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* s = &d.u8[i * ch];
    uint8_t* o = &out.px[i * 3];
    // With three or more channels the first three are taken as they are and a fourth is ignored;
    // with fewer, the first is repeated as gray.
    if (ch >= 3) {
      o[0] = s[0], o[1] = s[1], o[2] = s[2];
    } else {
      o[0] = o[1] = o[2] = s[0];
    }
  }
  return out;
}

// Clockwise quarter turns.
Rgb8 turn(Rgb8 in, uint8_t quarter_turns) {
  const uint8_t q = quarter_turns % 4;
  if (q == 0) return in;
  const uint32_t w = in.width, h = in.height;
  Rgb8 out;
  out.width = q == 2 ? w : h;
  out.height = q == 2 ? h : w;
  out.px.resize(in.px.size());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t nx, ny;
      // x and y become the pixel's place after the turn. In a picture 3 wide and 2 high, one
      // clockwise turn sends (0, 0) to (1, 0), the top right corner of the result, which is 2
      // wide.
      if (q == 1) nx = h - 1 - y, ny = x;
      else if (q == 2) nx = w - 1 - x, ny = h - 1 - y;
      else nx = y, ny = w - 1 - x;
      const uint8_t* s = &in.px[(uint64_t{y} * w + x) * 3];
      uint8_t* o = &out.px[(uint64_t{ny} * out.width + nx) * 3];
      o[0] = s[0], o[1] = s[1], o[2] = s[2];
    }
  return out;
}

// Each new pixel is the average of the source pixels its footprint covers.
Rgb8 shrink(const Rgb8& in, uint32_t w, uint32_t h) {
  Rgb8 out{w, h, std::vector<uint8_t>(uint64_t{w} * h * 3)};
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t y0 = static_cast<uint32_t>(uint64_t{y} * in.height / h);
    // Each range ends where the next begins, so when shrinking no source row is skipped or counted
    // twice: 5 rows into 2 give 0..2 and 2..5, ends excluded. The max keeps at least one row, so n
    // below is never zero.
    const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{y + 1} * in.height / h));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t x0 = static_cast<uint32_t>(uint64_t{x} * in.width / w);
      const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t{x + 1} * in.width / w));
      uint64_t sum[3] = {0, 0, 0}, n = 0;
      for (uint32_t sy = y0; sy < y1; ++sy)
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const uint8_t* s = &in.px[(uint64_t{sy} * in.width + sx) * 3];
          sum[0] += s[0], sum[1] += s[1], sum[2] += s[2];
          ++n;
        }
      uint8_t* o = &out.px[(uint64_t{y} * w + x) * 3];
      // Adding half of n rounds to the nearest value: a sum of 7 over 2 pixels gives 4.
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace

// The longer side comes out as RAW_PREVIEW_SIDE and the other in proportion, but at least 1, so a
// very narrow picture does not vanish. longer must not be zero.
uint32_t scaled_preview_side(uint32_t side, uint32_t longer) {
  const double v = std::round(static_cast<double>(side) * RAW_PREVIEW_SIDE / static_cast<double>(longer));
  return std::max<uint32_t>(1, static_cast<uint32_t>(v));
}

std::optional<RawPreview> raw_preview_from_thumbnail(const RawThumbnail& thumbnail) {
  std::optional<Rgb8> img;
  uint8_t quarter_turns = 0;
  if (const auto* j = std::get_if<RawThumbnailJpeg>(&thumbnail)) {
    img = decode_jpeg(j->bytes);
    quarter_turns = j->quarter_turns;
  } else {
    const auto& b = std::get<RawThumbnailBitmap>(thumbnail);
    // The stated size is the file's word: it must fit the limits and match the bytes that came with it.
    if (b.width == 0 || b.height == 0 || b.width > MAX_SIDE || b.height > MAX_SIDE) return std::nullopt;
    // The side limits must be checked first: they keep this product at or below 2,700,000,000 and
    // let the casts to 32 bits below keep the values.
    if (b.pixels.size() != b.width * b.height * 3) return std::nullopt;
    img = Rgb8{static_cast<uint32_t>(b.width), static_cast<uint32_t>(b.height), b.pixels};
    quarter_turns = b.quarter_turns;
  }
  if (!img) return std::nullopt;
  Rgb8 up = turn(std::move(*img), quarter_turns);
  const uint32_t longer = std::max(up.width, up.height);
  if (longer > RAW_PREVIEW_SIDE)
    up = shrink(up, scaled_preview_side(up.width, longer), scaled_preview_side(up.height, longer));
  RawPreview out{up.width, up.height, std::vector<uint32_t>(uint64_t{up.width} * up.height)};
  for (size_t i = 0; i < out.rgba.size(); ++i) {
    const uint8_t* s = &up.px[i * 3];
    out.rgba[i] = uint32_t{s[0]} | (uint32_t{s[1]} << 8) | (uint32_t{s[2]} << 16) | 0xFF000000u;
  }
  return out;
}

void raw_preview_job(std::shared_ptr<const std::vector<uint8_t>> file, io::OneShot<RawPreview>::Sender sender,
                     std::function<void()> repaint) {
  std::optional<RawPreview> preview;
  {
    Result<RawThumbnail> thumb = embedded_thumbnail(*file);
    // Gives up this job's share of the file before the slow decoding. The thumbnail is read
    // afterwards, so it must own its bytes.
    file.reset();
    if (!thumb) return;
    preview = raw_preview_from_thumbnail(*thumb);
  }
  if (!preview) return;
  // Sent before the repaint is asked for, so the frame that follows can already find the preview.
  sender.send(std::move(*preview));
  if (repaint) repaint();
}
