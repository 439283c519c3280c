#include "document/crop_to.h"

#include <algorithm>
#include <cmath>

#include "raster/job.h"
#include "raster/pool.h"

namespace {

uint64_t side_of(float v) {
  const float r = std::round(v);  // halves away from zero
  if (!(r >= 1.0f)) return 1;
  if (r >= 1.0e18f) return uint64_t{1} << 60;
  return static_cast<uint64_t>(r);
}

// Bilinear sample at (sx, sy) with pixel (i, j) centred at (i + 0.5, j + 0.5). `at` gives a sample as four
// floats (premultiplied for colour) or the outside value. A point on a pixel centre returns that pixel.
template <class At>
std::array<float, 4> bilinear(float sx, float sy, At&& at) {
  const float u = sx - 0.5f, v = sy - 0.5f;
  const float fu = std::floor(u), fv = std::floor(v);
  const float ax = u - fu, ay = v - fv;
  const int64_t i0 = static_cast<int64_t>(fu), j0 = static_cast<int64_t>(fv);
  if (ax == 0.0f && ay == 0.0f) return at(i0, j0);
  const std::array<float, 4> p00 = at(i0, j0), p10 = at(i0 + 1, j0), p01 = at(i0, j0 + 1), p11 = at(i0 + 1, j0 + 1);
  std::array<float, 4> out{};
  for (int k = 0; k < 4; ++k) {
    const float top = p00[k] + (p10[k] - p00[k]) * ax;
    const float bottom = p01[k] + (p11[k] - p01[k]) * ax;
    out[k] = top + (bottom - top) * ay;
  }
  return out;
}

uint16_t quantise(float v) {
  const float c = std::min(1.0f, std::max(0.0f, v));
  return static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, c * 65535.0f + 0.5f)));
}

// Builds the W x H result tile by tile on the pool; a stopped job leaves its tiles at the fill value.
template <class T, class Pixel>
Raster<T> build(uint64_t w, uint64_t h, const T& fill, const CropFrame& f, Pixel&& pixel) {
  Raster<T> out = Raster<T>::filled(w, h, fill);
  const float s = static_cast<float>(std::sin(static_cast<double>(f.angle)));
  const float c = static_cast<float>(std::cos(static_cast<double>(f.angle)));
  const float half_w = static_cast<float>(w) * 0.5f, half_h = static_cast<float>(h) * 0.5f;
  pool::parallel_for(out.tiles.size(), [&](size_t t) {
    if (job::is_cancelled()) return;
    const uint64_t x0 = (t % out.tiles_x) * TILE_SIDE, y0 = (t / out.tiles_x) * TILE_SIDE;
    const uint64_t x1 = std::min(w, x0 + TILE_SIDE), y1 = std::min(h, y0 + TILE_SIDE);
    T* data = out.tile_mut(t);
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const float p = (static_cast<float>(x) + 0.5f) - half_w;
        const float q = (static_cast<float>(y) + 0.5f) - half_h;
        const float sx = (f.center_x + p * c) - q * s;
        const float sy = (f.center_y + p * s) + q * c;
        data[Raster<T>::element_index(x, y)] = pixel(sx, sy);
      }
  });
  return out;
}

}  // namespace

std::pair<uint64_t, uint64_t> crop_output_size(const CropFrame& f) { return {side_of(f.width), side_of(f.height)}; }

CropFrame effective_crop_frame(const CropFrame& f) {
  if (f.angle != 0.0f) return f;  // NaN compares unequal: used unchanged
  const auto [w, h] = crop_output_size(f);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  CropFrame e;
  e.center_x = std::round(f.center_x - fw / 2.0f) + fw / 2.0f;
  e.center_y = std::round(f.center_y - fh / 2.0f) + fh / 2.0f;
  e.width = fw;
  e.height = fh;
  e.angle = 0.0f;
  return e;
}

bool crop_is_whole_image(const CropFrame& frame, uint64_t width, uint64_t height) {
  const CropFrame e = effective_crop_frame(frame);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return e.angle == 0.0f && e.width == w && e.height == h && e.center_x == w / 2.0f && e.center_y == h / 2.0f;
}

RasterRgba16 crop_rotated_rgba(const RasterRgba16& src, const CropFrame& frame) {
  const CropFrame f = effective_crop_frame(frame);
  const auto [w, h] = crop_output_size(f);
  // Colour is interpolated premultiplied, so that transparent neighbours add no colour, then made straight.
  auto at = [&](int64_t i, int64_t j) -> std::array<float, 4> {
    if (i < 0 || j < 0 || uint64_t(i) >= src.width || uint64_t(j) >= src.height) return {0, 0, 0, 0};
    const Rgba16 p = src.pixel_at(uint64_t(i), uint64_t(j));
    const float a = p.a / 65535.0f;
    return {p.r / 65535.0f * a, p.g / 65535.0f * a, p.b / 65535.0f * a, a};
  };
  return build<Rgba16>(w, h, Rgba16{}, f, [&](float sx, float sy) {
    const float u = sx - 0.5f, v = sy - 0.5f;
    if (u == std::floor(u) && v == std::floor(v)) {
      // On a pixel centre: the pixel itself, exactly.
      const int64_t i = int64_t(u), j = int64_t(v);
      if (i < 0 || j < 0 || uint64_t(i) >= src.width || uint64_t(j) >= src.height) return Rgba16{};
      const Rgba16 p = src.pixel_at(uint64_t(i), uint64_t(j));
      return p.a == 0 ? Rgba16{} : p;
    }
    const std::array<float, 4> s = bilinear(sx, sy, at);
    if (s[3] <= 0.0f) return Rgba16{};
    return Rgba16{quantise(s[0] / s[3]), quantise(s[1] / s[3]), quantise(s[2] / s[3]), quantise(s[3])};
  });
}

RasterU16 crop_rotated_plane(const RasterU16& src, const CropFrame& frame) {
  const CropFrame f = effective_crop_frame(frame);
  const auto [w, h] = crop_output_size(f);
  auto at = [&](int64_t i, int64_t j) -> std::array<float, 4> {
    if (i < 0 || j < 0 || uint64_t(i) >= src.width || uint64_t(j) >= src.height) return {1, 0, 0, 0};
    return {src.pixel_at(uint64_t(i), uint64_t(j)) / 65535.0f, 0, 0, 0};
  };
  return build<uint16_t>(w, h, uint16_t{65535}, f, [&](float sx, float sy) {
    return quantise(bilinear(sx, sy, at)[0]);
  });
}

void Document::crop_to(const GeomOp::CropRect& frame) {
  const CropFrame f = effective_crop_frame(frame);
  const auto [w, h] = crop_output_size(f);
  for (Layer& l : layers) {
    if (RasterRgba16* px = l.pixels()) {
      *px = crop_rotated_rgba(*px, f);
      if (l.k_plane) *l.k_plane = crop_rotated_rgba(*l.k_plane, f);
    }
    if (l.mask) *l.mask = crop_rotated_plane(*l.mask, f);
    l.mask_parts.clear();
  }
  for (Channel& c : channels) c.plane = crop_rotated_plane(c.plane, f);
  const uint64_t w0 = width, h0 = height;
  width = w;
  height = h;
  cache.reset();
  std::vector<uint64_t> ids;
  for (const Layer& l : layers) ids.push_back(l.id);
  GeomOp op;
  op.kind = GeomOp::Kind::CropTo;
  op.crop_to = f;
  record_raw_geometry(ids, op, w0, h0);
}
