/*
 * Moves pixels between pictures, document layers and 8-bit RGBA rows. On the way in, layer_pixels
 * converts a picture to the document's mode and then fits it to the canvas. On the way out,
 * pixels_for_copy cuts a rectangle, converts it to RGB and then to sRGB, and copy_rows quantises
 * it with the selection applied to alpha. The public overloads for 16-bit and f32 rasters share
 * templates, so a change in a template reaches both depths.
 */
#include "color/pixels.h"

#include <cmath>
#include <type_traits>

#include "base/core_log.h"
#include "raster/region_edits.h"
#include "raster/resample.h"
#include "color/cmyk.h"
#include "color/mode_convert.h"

namespace {

// Scales a picture down to fit W x H, never up, and centres it on a transparent canvas. A 4000 x
// 3000 picture on 1000 x 1000 has ratios 0.25 and 0.333; the smaller gives 1000 x 750, placed at
// ox 0, oy 125.
template <class T>
RasterRgba16 fit(const Raster<T>& picture, uint64_t W, uint64_t H) {
  const uint64_t w = picture.width, h = picture.height;
  // An empty picture has nothing to scale or place: the transparent result at once.
  if (w == 0 || h == 0 || W == 0 || H == 0) return RasterRgba16::filled_rgba16(W, H, Rgba16{});
  const float fw = static_cast<float>(W) / static_cast<float>(w);
  const float fh = static_cast<float>(H) / static_cast<float>(h);
  float s = fw <= fh ? fw : fh;
  if (std::isnan(s)) s = fw;
  if (s > 1.0f) s = 1.0f;
  uint64_t w2 = w, h2 = h;
  if (s < 1.0f) {
    // At least one pixel stays on each side: 10000 x 2 into 100 x 100 has s = 0.01, and a height
    // of 0.02 would round to 0.
    w2 = std::max<uint64_t>(1, sat_u64(static_cast<double>(std::round(static_cast<float>(w) * s))));
    h2 = std::max<uint64_t>(1, sat_u64(static_cast<double>(std::round(static_cast<float>(h) * s))));
  }
  // Declared outside the branch because pic may point at it until the end of the function. Without
  // resampling pic stays on the caller's raster.
  Raster<T> scaled;
  const Raster<T>* pic = &picture;
  if (w2 != w || h2 != h) {
    if constexpr (std::is_same_v<T, RgbaF32>)
      scaled = resampled_rgba_f32(picture, w2, h2);
    else
      scaled = resampled_rgba16(picture, w2, h2);
    pic = &scaled;
  }
  // An odd gap leaves the extra pixel on the right or bottom: a gap of 5 gives an offset of 2.
  const int64_t ox = (static_cast<int64_t>(W) - static_cast<int64_t>(w2)) / 2;
  const int64_t oy = (static_cast<int64_t>(H) - static_cast<int64_t>(h2)) / 2;
  // The target is clipped to the canvas, in case f32 rounding of a very large side makes the
  // scaled size exceed it.
  const int64_t rx0 = std::max<int64_t>(ox, 0), ry0 = std::max<int64_t>(oy, 0);
  const int64_t rx1 = std::min<int64_t>(static_cast<int64_t>(W), ox + static_cast<int64_t>(w2));
  const int64_t ry1 = std::min<int64_t>(static_cast<int64_t>(H), oy + static_cast<int64_t>(h2));
  if (rx0 >= rx1 || ry0 >= ry1) return RasterRgba16::filled_rgba16(W, H, Rgba16{});
  const PixelRect rect{static_cast<uint64_t>(rx0), static_cast<uint64_t>(ry0), static_cast<uint64_t>(rx1),
                       static_cast<uint64_t>(ry1)};
  return from_region_converted(W, H, Rgba16{}, rect, *pic, ox, oy, w2, h2, Rgba16{});
}

inline float lane(const Rgba16& p, int c) { return unorm16(p[c]); }
inline float lane(const RgbaF32& p, int c) { return p[c]; }

// Writes straight-alpha bytes: the selection scales alpha only and the colour lanes stay as they
// are. (x0, y0) is where src's first pixel lies in the selection's coordinates.
template <class T>
void copy_rows(const Raster<T>& src, const RasterU16* sel, uint64_t x0, uint64_t y0, std::span<uint8_t> out) {
  const uint64_t w = src.width;
  const size_t stride = static_cast<size_t>(w * 4);
  // A raster of zero width would otherwise divide by zero in the next line.
  if (stride == 0) return;
  // Only whole rows that fit in out are written; bytes left over keep their old values.
  const size_t rows = std::min<size_t>(out.size() / stride, static_cast<size_t>(src.height));
  pool::parallel_for_chunks(rows, 1, [&](size_t begin, size_t end) {
    // Each chunk has its own row buffer and writes its own rows of out, so the threads share no
    // writable memory.
    std::vector<T> row(w);
    for (size_t y = begin; y < end; ++y) {
      read_tile_row(src, y, row.data());
      uint8_t* o = out.data() + y * stride;
      for (uint64_t x = 0; x < w; ++x, o += 4) {
        float m = 1.0f;
        if (sel) m = unorm16(sel->pixel_at(x + x0, y + y0));
        const T& p = row[x];
        for (int c = 0; c < 3; ++c) {
          if constexpr (std::is_same_v<T, Rgba16>)
            o[c] = sat_u8(std::fmin(1.0f, lane(p, c)) * 255.0f + 0.5f);
          else
            o[c] = byte_from_f32(lane(p, c));
        }
        const float a = lane(p, 3) * m;
        if constexpr (std::is_same_v<T, Rgba16>)
          o[3] = sat_u8(std::fmin(1.0f, a) * 255.0f + 0.5f);
        else
          o[3] = byte_from_f32(a);
      }
    }
  });
}

}  // namespace

RasterRgba16 fit_to_document(const RasterRgbaF32& picture, uint64_t width, uint64_t height) {
  return fit(picture, width, height);
}
RasterRgba16 fit_to_document(const RasterRgba16& picture, uint64_t width, uint64_t height) {
  return fit(picture, width, height);
}

void copy_rows_to_rgba8_kernel(const RasterRgba16& source, const RasterU16* selection, uint64_t x0, uint64_t y0,
                               std::span<uint8_t> out) {
  copy_rows(source, selection, x0, y0, out);
}
void copy_rows_to_rgba8_kernel(const RasterRgbaF32& source, const RasterU16* selection, uint64_t x0, uint64_t y0,
                               std::span<uint8_t> out) {
  copy_rows(source, selection, x0, y0, out);
}

// With no selection the factor m stays 1, so alpha is only quantised.
void export_rows_to_rgba8_kernel(const RasterRgbaF32& source, std::span<uint8_t> out) {
  copy_rows(source, nullptr, 0, 0, out);
}

RasterRgba16 extract_rect(const RasterRgba16& source, PixelRect rect, Rgba16 fill) {
  // An inverted rectangle gives an empty raster; the unsigned difference would otherwise wrap to a
  // huge width.
  const uint64_t w = rect.x1 > rect.x0 ? rect.x1 - rect.x0 : 0;
  const uint64_t h = rect.y1 > rect.y0 ? rect.y1 - rect.y0 : 0;
  return from_fn<Rgba16>(w, h, fill,
                         [&](uint64_t x, uint64_t y) { return source.pixel_at(x + rect.x0, y + rect.y0); });
}

namespace {

// Conversion comes before fitting, so any resampling works on the mode's encoded values. For CMYK
// the colour and K rasters are fitted to the same W x H, which keeps their pixels aligned.
template <class T>
std::pair<RasterRgba16, std::optional<RasterRgba16>> layer_pixels(const Raster<T>& source, uint64_t W, uint64_t H,
                                                                  Space space, Mode mode) {
  if (mode == Mode::Cmyk) {
    auto [colour, k] = cmyk::image_from_rgb_with_k(source, space);
    return {fit_to_document(colour, W, H), fit_to_document(k, W, H)};
  }
  return {fit_to_document(mode::image_from_rgb(source, mode, space), W, H), std::nullopt};
}

}  // namespace

std::pair<RasterRgba16, std::optional<RasterRgba16>> layer_pixels_for_document(const RasterRgbaF32& source,
                                                                              uint64_t width, uint64_t height,
                                                                              Space space, Mode mode) {
  return layer_pixels(source, width, height, space, mode);
}
std::pair<RasterRgba16, std::optional<RasterRgba16>> layer_pixels_for_document(const RasterRgba16& source,
                                                                              uint64_t width, uint64_t height,
                                                                              Space space, Mode mode) {
  return layer_pixels(source, width, height, space, mode);
}

std::vector<uint8_t> pixels_for_copy(const RasterRgba16& pixels, const RasterRgba16* k_plane, Mode mode, Space space,
                                     PixelRect rect, const RasterU16* selection) {
  const RasterRgba16 region = extract_rect(pixels, rect, Rgba16{});
  RasterRgba16 rgb;
  if (mode == Mode::Cmyk && k_plane) {
    // The fill of 65535 is a K light value of 1, which means no black ink.
    const RasterRgba16 k_region = extract_rect(*k_plane, rect, Rgba16{65535, 65535, 65535, 65535});
    rgb = cmyk::image_to_rgb(region, &k_region, space);
  } else {
    // A CMYK document without a K plane also lands here, and its light values are read as RGB.
    rgb = mode::image_to_rgb(region, mode, space);
  }
  auto converted = color::image_between_spaces_icc(rgb, space, Space::Srgb);
  // The clipboard has no error path: copy the document's own encoding, and the log says so.
  if (!converted) core_log("copy to clipboard: pixels left in the document's space: " + converted.error().message);
  const RasterRgba16 srgb = converted ? std::move(*converted) : rgb;
  std::vector<uint8_t> bytes(static_cast<size_t>(region.width * 4 * region.height), 0);
  // srgb starts at 0, 0 while the selection covers the document, so rect's corner is passed as the
  // offset.
  copy_rows_to_rgba8_kernel(srgb, selection, rect.x0, rect.y0, bytes);
  return bytes;
}
