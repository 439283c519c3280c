/*
 * Makes the two embedded pictures from one developed raster. The floats are rounded to 8-bit RGB
 * once; the JPEG is encoded from those bytes at full size, and the thumbnail averages blocks of
 * the same bytes. A failed JPEG ends the work before the thumbnail is begun.
 */
#include "merge/dng_previews.h"

#include <algorithm>
#include <cmath>

#include "io/image_writer.h"
#include "raster/pool.h"

namespace merge {

namespace {

uint8_t to_byte(float v) {
  // std::max(0, NaN) is 0: a value that is not a number is black.
  const float c = std::min(std::max(0.0f, v), 1.0f);
  return static_cast<uint8_t>(std::min(255.0f, std::round(c * 255.0f)));
}

}  // namespace

uint64_t scaled_side(float s, uint64_t side) {
  const float v = std::round(s * static_cast<float>(side));
  // The negated test also catches NaN, which must not reach the cast.
  if (!(v >= 1.0f)) return 1;
  if (v >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

std::optional<DngPreviews> encode_dng_previews(const RasterRgbaF32& developed) {
  const uint64_t w = developed.width, h = developed.height;
  // The JPEG encoder is given 32-bit sides, and an empty raster would divide by zero in the
  // thumbnail scale.
  if (w == 0 || h == 0 || w > UINT32_MAX || h > UINT32_MAX) return std::nullopt;
  const std::vector<RgbaF32> list = developed.to_vec();
  std::vector<uint8_t> rgb(w * h * 3);
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    for (uint64_t x = 0; x < w; ++x) {
      const RgbaF32& p = list[y * w + x];
      for (int c = 0; c < 3; ++c) rgb[(y * w + x) * 3 + c] = to_byte(p[c]);
    }
  });
  DngPreviews out;
  if (!io::encode_jpeg(rgb.data(), uint32_t(w), uint32_t(h), 3, PREVIEW_QUALITY, nullptr, out.jpeg)) return std::nullopt;
  out.width = w;
  out.height = h;

  const float t = std::min(static_cast<float>(THUMBNAIL_SIDE) / static_cast<float>(std::max(w, h)), 1.0f);
  const uint64_t tw = scaled_side(t, w), th = scaled_side(t, h);
  out.thumb_width = tw;
  out.thumb_height = th;
  out.thumbnail.resize(tw * th * 3);
  for (uint64_t ty = 0; ty < th; ++ty) {
    // Each block ends where the next begins, so no row is skipped or counted twice: 1000 rows into
    // 256 give 0 to 3, then 3 to 7, ends excluded.
    const uint64_t r0 = ty * h / th, r1 = std::max((ty + 1) * h / th, r0 + 1);
    for (uint64_t tx = 0; tx < tw; ++tx) {
      const uint64_t c0 = tx * w / tw, c1 = std::max((tx + 1) * w / tw, c0 + 1);
      uint64_t sum[3] = {0, 0, 0};
      for (uint64_t y = r0; y < r1; ++y)
        for (uint64_t x = c0; x < c1; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += rgb[(y * w + x) * 3 + c];
      const uint64_t n = (r1 - r0) * (c1 - c0);
      // Integer division drops the fraction, so a mean of 127.9 is stored as 127.
      for (int c = 0; c < 3; ++c) out.thumbnail[(ty * tw + tx) * 3 + c] = static_cast<uint8_t>(sum[c] / n);
    }
  }
  return out;
}

}  // namespace merge
