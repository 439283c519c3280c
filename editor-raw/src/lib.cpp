// The program side of raw opening over the LibRaw bridge.
#include "lib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/huge_pages.h"
#include "dng_damage.h"
#include "linear.h"
#include "raster/pool.h"

namespace {

// Keeps the numeric code beside its text, so callers such as `thumbnail_result` can still sort
// failures by number.
RawError raw_error(int32_t code) { return RawError{raw_bridge_error_text(code), code}; }

// Bytes up to the first NUL as UTF-8, each invalid sequence replaced by U+FFFD.
std::string text_field(const char* field, size_t size) {
  // A field that fills its array has no NUL, so the scan stops at `size` and nothing past the
  // array is read.
  size_t n = strnlen(field, size);
  const auto* s = reinterpret_cast<const unsigned char*>(field);
  std::string out;
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    // The length comes from the lead byte's top bits: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte (0x80 to 0xBF) or 0xF8 and above gives 0, which marks it invalid.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // `ok` is already false when the sequence would run past `n`, so this loop never reads beyond
    // the text.
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok) {
      // Overlong forms, surrogates and values past U+10FFFF are invalid too.
      if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
          (cp >= 0xD800 && cp <= 0xDFFF))
        ok = false;
    }
    // A rejected sequence costs one U+FFFD and the scan resumes after it. For E2 82 41 the skip
    // stops at 41, so the letter A survives; a byte with length 0 is skipped alone. `i` grows by
    // at least one either way, so the loop ends.
    if (ok) {
      out.append(field + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Skip the maximal invalid prefix: the lead byte plus any continuation bytes that could belong to it.
      size_t k = 1;
      if (len > 1)
        while (k < len && i + k < n && (s[i + k] & 0xC0) == 0x80) ++k;
      i += k;
    }
  }
  return out;
}

// NaN would also break `==` on the records, since it never equals itself.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// Codes 3, 5 and 6 are the turned ones; any other value, negative ones included, leaves the
// picture as stored.
uint8_t quarter_turns_from_flip(int32_t flip) {
  switch (flip) {
    case 3: return 2;
    case 5: return 3;
    case 6: return 1;
    default: return 0;
  }
}

// Negative sizes and error counts become 0 before the unsigned casts, which would otherwise turn
// -1 into a huge number. `dng_colour` is filled only for a DNG with three colours whose first
// colour matrix is not all zero.
RawMeta raw_meta_from_bridge(const RawBridgeInfo& info) {
  RawMeta m;
  m.make = text_field(info.make, sizeof(info.make));
  m.model = text_field(info.model, sizeof(info.model));
  m.lens = text_field(info.lens, sizeof(info.lens));
  m.width = info.width < 0 ? 0 : static_cast<uint64_t>(info.width);
  m.height = info.height < 0 ? 0 : static_cast<uint64_t>(info.height);
  m.timestamp = info.timestamp;
  m.iso = info.iso_speed;
  m.shutter = info.shutter;
  m.aperture = info.aperture;
  m.focal = info.focal_len;
  for (int i = 0; i < 3; ++i) {
    m.as_shot_mul[i] = info.cam_mul[i];
    m.daylight_mul[i] = info.pre_mul[i];
    m.applied_mul[i] = info.scaled_mul[i];
    for (int j = 0; j < 3; ++j) m.camera_to_srgb[i][j] = info.rgb_cam[i][j];
  }
  m.baseline_ev = info.baseline_exposure;
  m.data_errors = info.data_errors < 0 ? 0 : static_cast<uint32_t>(info.data_errors);
  m.camera_space = info.camera_colour != 0;
  m.mono = false;
  if (info.dng_version != 0 && info.colors == 3) {
    DngColourData d;
    // Clamped before narrowing: 70000 becomes 65535, where a bare cast would wrap it to 4464.
    auto clamp_illuminant = [](int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
    d.illuminant1 = clamp_illuminant(info.illuminant[0]);
    d.illuminant2 = clamp_illuminant(info.illuminant[1]);
    Mat3* cm[2] = {&d.colour_matrix1, &d.colour_matrix2};
    Mat3* fm[2] = {&d.forward_matrix1, &d.forward_matrix2};
    Mat3* cal[2] = {&d.calibration1, &d.calibration2};
    for (int s = 0; s < 2; ++s) {
      bool all_zero = true;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          (*cm[s])[r][c] = finite_or_zero(info.colour_matrix[s][r][c]);
          (*fm[s])[r][c] = finite_or_zero(info.forward_matrix[s][r][c]);
          if (!(info.calibration[s][r][c] == 0.0f)) all_zero = false;
          (*cal[s])[r][c] = finite_or_zero(info.calibration[s][r][c]);
        }
      // An all-zero calibration stands for an absent one. The identity leaves colours unchanged
      // when multiplied in, while zeros would wipe them out.
      if (all_zero)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) (*cal[s])[r][c] = r == c ? 1.0f : 0.0f;
    }
    for (int i = 0; i < 3; ++i) {
      float v = info.analog_balance[i];
      d.analog_balance[i] = (v > 0 && std::isfinite(v)) ? v : 1.0f;
    }
    // Only the first matrix decides: a file with just the second set gets no `dng_colour`.
    bool present = false;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        if (!(info.colour_matrix[0][r][c] == 0.0f)) present = true;
    if (present) m.dng_colour = d;
  }
  return m;
}

// The order matters: the linear reader goes first and its refusal is no error, only a sign to try
// the next step. The damage check then runs before LibRaw is given the file, and its finding is
// reported under `RAW_DATA_ERROR`.
Result<RawMeta, RawError> open_raw(const std::vector<uint8_t>& file) {
  if (auto linear = read_linear_dng(file, false, false)) return std::move(linear->meta);
  if (auto why = raw_file_damage(file)) return fail(RawError{*why, RAW_DATA_ERROR});
  RawBridgeInfo info;
  // Fields the bridge leaves alone then read as 0 instead of leftover stack bytes.
  std::memset(&info, 0, sizeof(info));
  int32_t code = raw_bridge_read_info(file.data(), file.size(), &info);
  if (code == 0) return raw_meta_from_bridge(info);
  return fail(raw_error(code));
}

Result<RawDecode, RawError> raw_image_from_bridge(int32_t code, const RawBridgeInfo& info, const uint16_t* data,
                                                  RawBridgeImage* image) {
  if (code != 0 || data == nullptr) {
    // Success without pixels is still a failure, so it gets a nonzero code for the error record.
    if (code == 0) code = -1;
    raw_bridge_free_image(image);
    return fail(raw_error(code));
  }
  BridgeStats stats;
  const float m = info.min_mul;
  stats.xtrans_bands = info.xtrans_bands;
  stats.unpack_ms = info.unpack_ms;
  stats.process_ms = info.process_ms;
  stats.interpolate_ms = info.interpolate_ms;
  // The overlap timings are copied only when band time was measured; otherwise they keep their
  // zeros.
  stats.xtrans_overlap = info.xtrans_bands_ms > 0 ? 1 : 0;
  if (stats.xtrans_overlap) {
    stats.xtrans_start_ms = info.xtrans_start_ms;
    stats.xtrans_bands_ms = info.xtrans_bands_ms;
    stats.xtrans_own_ms = info.xtrans_own_ms;
    stats.xtrans_wait_ms = info.xtrans_wait_ms;
    stats.xtrans_blend_ms = info.xtrans_blend_ms;
  }
  RawDecode out;
  out.meta = raw_meta_from_bridge(info);
  // Dividing by the smallest multiplier undoes the darkening it caused: with 0.5, a sample of
  // 65535 becomes 2.0 and 32768 about 1.0. Values above 1 count as 1; NaN, infinity and anything
  // up to 0.05 fall back to plain 1/65535.
  const float scale = (std::isfinite(m) && m > 0.05f) ? 1.0f / (std::min(m, 1.0f) * 65535.0f) : 1.0f / 65535.0f;
  stats.scale = scale;
  const size_t n = static_cast<size_t>(out.meta.width * out.meta.height);
  // Uninitialised: the conversion below writes every pixel, on every thread.
  out.pixels.resize(n);
  auto* px = out.pixels.data();
  const size_t width = static_cast<size_t>(out.meta.width), height = static_cast<size_t>(out.meta.height);
  // Each band of the record goes back to the system once converted, so that the record (6 bytes a pixel) and its
  // float copy (12) are never both held whole: at 100 MP that is 0.6 GB less at this step. Only the pages wholly
  // inside a band go (the few a band boundary splits go with the record), and only a record handed over: `data`
  // without an `image` is the caller's.
  constexpr size_t BAND = 16;
  // Rounding up covers a short last band: 100 rows make 7 bands, the last holding rows 96 to 99.
  // Bands share no rows, so the workers need no lock.
  pool::parallel_for((height + BAND - 1) / BAND, [&](size_t band) {
    const size_t y0 = band * BAND, y1 = std::min(height, y0 + BAND);
    for (size_t i = y0 * width; i < y1 * width; ++i)
      px[i] = {static_cast<float>(data[3 * i]) * scale, static_cast<float>(data[3 * i + 1]) * scale,
               static_cast<float>(data[3 * i + 2]) * scale};
    if (image) huge_pages::discard(data + 3 * y0 * width, 3 * (y1 - y0) * width * sizeof(uint16_t));
  });
  // Must come after the loop, because the workers read `data` out of this image.
  raw_bridge_free_image(image);
  out.bridge_stats = stats;
  return out;
}

std::optional<RawThumbnail> embedded_thumbnail_from_bridge(int32_t code, RawBridgeImage* image, int32_t flip) {
  if (code != 0 || image == nullptr) {
    raw_bridge_free_image(image);
    return std::nullopt;
  }
  int32_t kind, w, h, colors, bits;
  const uint8_t* data;
  uint32_t size;
  raw_bridge_image_fields(image, &kind, &w, &h, &colors, &bits, &data, &size);
  // The bytes are copied out before the image is freed, so each return below needs no cleanup of
  // its own.
  std::vector<uint8_t> buf;
  if (data && size > 0) buf.assign(data, data + size);
  raw_bridge_free_image(image);
  uint8_t turns = flip >= 0 && flip <= 6 ? quarter_turns_from_flip(flip) : 0;
  if (kind == RAW_BRIDGE_IMAGE_JPEG && !buf.empty()) return RawThumbnail{RawThumbnailJpeg{std::move(buf), turns}};
  // Only 8-bit RGB is taken. The sizes are checked as positive before widening to 64 bits, so the
  // product cannot overflow an int: 160 x 120 needs 57600 bytes. Surplus bytes are cut off.
  if (kind == RAW_BRIDGE_IMAGE_BITMAP && w >= 1 && h >= 1 && colors == 3 && bits == 8 &&
      buf.size() >= uint64_t(w) * uint64_t(h) * 3) {
    buf.resize(size_t(w) * size_t(h) * 3);
    return RawThumbnail{RawThumbnailBitmap{std::move(buf), uint64_t(w), uint64_t(h), turns}};
  }
  return std::nullopt;
}

namespace {

// LibRaw's code for a file that keeps no preview: nothing is wrong with the file.
constexpr int32_t kNoThumbnail = -5;

// `kNoThumbnail` is let through on purpose: the call below turns it into an empty result, which is
// reported as Unsupported and not as a LibRaw error.
Result<RawThumbnail> thumbnail_result(int32_t code, RawBridgeImage* image, int32_t flip) {
  if (code != 0 && code != kNoThumbnail) {
    raw_bridge_free_image(image);
    return fail(file_error_from_libraw(raw_error(code)));
  }
  std::optional<RawThumbnail> t = embedded_thumbnail_from_bridge(code, image, flip);
  if (!t) return fail(FileError{"the raw file holds no preview that can be shown", FileErrorKind::Unsupported});
  return std::move(*t);
}

}  // namespace

Result<RawThumbnail> embedded_thumbnail(std::span<const uint8_t> file) {
  // Starts null so that a call failing before it sets the image leaves a pointer that can be
  // tested.
  RawBridgeImage* image = nullptr;
  int32_t flip = 0;
  const int32_t code = raw_bridge_thumbnail(file.data(), file.size(), &image, &flip);
  return thumbnail_result(code, image, flip);
}

// Passes the path on, so the caller need not load the whole file for its preview.
Result<RawThumbnail> embedded_thumbnail_file(const std::filesystem::path& path) {
  RawBridgeImage* image = nullptr;
  int32_t flip = 0;
  const int32_t code = raw_bridge_thumbnail_file(path.c_str(), &image, &flip);
  return thumbnail_result(code, image, flip);
}
