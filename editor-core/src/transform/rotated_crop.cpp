/*
 * Maps each output pixel centre through a rotated frame into the source and samples there. Both
 * crops first snap the frame, then take the output size from the snapped frame, and hand a
 * sampling callback to one shared tile loop. Each pool task writes only its own output tile and
 * reads the source, so tasks need no locking between them.
 */
#include "transform/rotated_crop.h"

#include <algorithm>
#include <cmath>

#include "raster/job.h"
#include "raster/pool.h"
#include "transform/samplers.h"

namespace transform {

namespace {

uint64_t side_of(float v) {
  const float r = std::round(v);  // halves away from zero
  // The negated test also catches NaN, and 0.4, which rounds to 0, gives a side of 1.
  if (!(r >= 1.0f)) return 1;
  // Capping before the cast matters, since converting a float beyond the uint64_t range is
  // undefined.
  if (r >= 1.0e18f) return uint64_t{1} << 60;
  return static_cast<uint64_t>(r);
}

// Builds the W x H result tile by tile on the pool; a stopped job leaves its tiles at the fill value.
template <class T, class Pixel>
Raster<T> build(uint64_t w, uint64_t h, const T& fill, const RotatedFrame& f, Pixel&& pixel) {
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
        // Offset of the pixel centre from the output centre. With w = 4 and x = 0, p is -1.5; at
        // angle 0 and center_x = 2 that gives sx = 0.5, the exact centre of source pixel 0, so
        // bilinear weights vanish and the value is copied.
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

std::pair<uint64_t, uint64_t> frame_output_size(const RotatedFrame& f) { return {side_of(f.width), side_of(f.height)}; }

RotatedFrame snapped_frame(const RotatedFrame& f) {
  if (f.angle != 0.0f) return f;  // NaN compares unequal: used unchanged
  const auto [w, h] = frame_output_size(f);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  RotatedFrame e;
  // It is the corner that gets rounded, not the centre: centre 10.3 with width 5 has its left edge
  // at 7.8, which moves to 8, so the centre becomes 10.5.
  e.center_x = std::round(f.center_x - fw / 2.0f) + fw / 2.0f;
  e.center_y = std::round(f.center_y - fh / 2.0f) + fh / 2.0f;
  e.width = fw;
  e.height = fh;
  e.angle = 0.0f;
  return e;
}

RasterRgba16 crop_rotated_rgba(const RasterRgba16& src, const RotatedFrame& frame) {
  const RotatedFrame f = snapped_frame(frame);
  const auto [w, h] = frame_output_size(f);
  return build<Rgba16>(w, h, Rgba16{}, f, [&](float sx, float sy) {
    const std::array<float, 4> s = sample_rgba_bilinear(src, sx, sy);
    return Rgba16{quantize16(s[0]), quantize16(s[1]), quantize16(s[2]), quantize16(s[3])};
  });
}

RasterU16 crop_rotated_plane(const RasterU16& src, const RotatedFrame& frame) {
  const RotatedFrame f = snapped_frame(frame);
  const auto [w, h] = frame_output_size(f);
  // Outside the source counts as white, in masks and alpha channels alike.
  return build<uint16_t>(w, h, uint16_t{65535}, f,
                         [&](float sx, float sy) { return quantize16(sample_plane_bilinear(src, sx, sy, 1.0f)); });
}

}  // namespace transform
