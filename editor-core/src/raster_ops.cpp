/*
 * Resamples rasters by averaging boxes of source pixels, and centres a raster in a canvas of
 * another size. Both resamplers turn a destination column and row into source runs with span_at,
 * then pass the two runs to a box mean. A single pixel recomputed from its own runs therefore
 * matches the whole reduction.
 */
#include "raster_ops.h"

namespace raster_ops {

// Start rounds down and end rounds up, so neighbouring runs can share a source index: len 10 over
// 4 gives step 2.5 and runs 0..3, 2..5, 5..8, 7..10. When enlarging, runs repeat: len 2 over 4
// gives 0..1, 0..1, 1..2, 1..2.
Span span_at(uint64_t i, float step, uint64_t len) {
  float p = static_cast<float>(i) * step;
  uint64_t start = std::min<uint64_t>(sat_u64(static_cast<double>(p)), len - 1);
  uint64_t e = sat_u64(static_cast<double>(std::ceil(static_cast<float>(i + 1) * step)));
  // A run is never empty: if float rounding leaves e at or below start, one index is taken, and
  // start <= len - 1 keeps it within len.
  uint64_t end = e > start ? std::min(e, len) : start + 1;
  return {start, end};
}

std::vector<Span> split_range_even(uint64_t len, uint64_t count) {
  std::vector<Span> out;
  out.reserve(count);
  float step = static_cast<float>(len) / static_cast<float>(count);
  for (uint64_t i = 0; i < count; ++i) out.push_back(span_at(i, step, len));
  return out;
}

namespace {

// Sums rows y0..y1 over columns x0..x1 in that order (rows top to bottom, columns left to right), so that whole
// and partial reductions produce the very same floats.
struct Acc4 {
  float r = 0, g = 0, b = 0, a = 0;
};

// Colour is divided by the summed alpha, alpha by the pixel count: one opaque red and one clear
// pixel give full red at half alpha. With no alpha the division is skipped.
inline Rgba16 finish(const Acc4& acc, float n) {
  if (!(acc.a > 0.0f)) return Rgba16{0, 0, 0, 0};
  return Rgba16{quantize16(acc.r / acc.a), quantize16(acc.g / acc.a), quantize16(acc.b / acc.a),
                quantize16(acc.a / n)};
}

}  // namespace

Rgba16 box_mean_rgba16(const RasterRgba16& src, uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
  Acc4 acc;
  for (uint64_t y = y0; y < y1; ++y) {
    for (uint64_t x = x0; x < x1; ++x) {
      const Rgba16& p = src.pixel_at(x, y);
      float a = static_cast<float>(p.a) / 65535.0f;
      acc.r += (static_cast<float>(p.r) / 65535.0f) * a;
      acc.g += (static_cast<float>(p.g) / 65535.0f) * a;
      acc.b += (static_cast<float>(p.b) / 65535.0f) * a;
      acc.a += a;
    }
  }
  float n = static_cast<float>((x1 - x0) * (y1 - y0));
  return finish(acc, n);
}

uint16_t box_mean_plane(const RasterU16& src, uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
  float q = 0.0f;
  for (uint64_t y = y0; y < y1; ++y)
    for (uint64_t x = x0; x < x1; ++x) q += static_cast<float>(src.pixel_at(x, y)) / 65535.0f;
  // The box must hold at least one pixel, or q / n divides by zero; runs from span_at ensure that.
  float n = static_cast<float>((x1 - x0) * (y1 - y0));
  return quantize16(q / n);
}

RasterRgba16 resampled_rgba16(const RasterRgba16& source, uint64_t w, uint64_t h) {
  RasterRgba16 out = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 0});
  if (w == 0 || h == 0 || source.width == 0 || source.height == 0) return out;
  std::vector<Span> cols = split_range_even(source.width, w);
  float scale_y = static_cast<float>(source.height) / static_cast<float>(h);
  // Each task builds its own tile and stores it at its own index; cols and source are only read.
  pool::parallel_for(out.tiles.size(), [&](size_t ti) {
    uint64_t tx = ti % out.tiles_x, ty = ti / out.tiles_x;
    Tile<Rgba16> t = Tile<Rgba16>::filled(Rgba16{0, 0, 0, 0});
    Rgba16* buf = t.make_mut();
    for (uint64_t row = 0; row < TILE_SIDE; ++row) {
      uint64_t y = ty * TILE_SIDE + row;
      if (y >= h) break;
      Span ys = span_at(y, scale_y, source.height);
      for (uint64_t c = 0; c < TILE_SIDE; ++c) {
        uint64_t x = tx * TILE_SIDE + c;
        // Cells of an edge tile beyond w or h keep the clear fill.
        if (x >= w) break;
        buf[row * TILE_SIDE + c] = box_mean_rgba16(source, cols[x].start, cols[x].end, ys.start, ys.end);
      }
    }
    out.tiles[ti] = std::move(t);
  });
  share_uniform_tiles(out);
  return out;
}

RasterU16 resample_plane_box(const RasterU16& plane, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0 || plane.width == 0 || plane.height == 0) return RasterU16::new_constant_plane(w, h, 0xFFFF);
  std::vector<Span> cols = split_range_even(plane.width, w);
  float scale_y = static_cast<float>(plane.height) / static_cast<float>(h);
  RasterU16 out = from_fn<uint16_t>(w, h, uint16_t{0xFFFF}, [&](uint64_t x, uint64_t y) {
    Span ys = span_at(y, scale_y, plane.height);
    return box_mean_plane(plane, cols[x].start, cols[x].end, ys.start, ys.end);
  });
  share_uniform_tiles(out);
  return out;
}

namespace {

template <TileElement T>
Raster<T> place_centered(const Raster<T>& src, uint64_t w, uint64_t h, const T& fill) {
  if (src.width == w && src.height == h) return src;
  // The sizes are made signed first because a smaller canvas gives a negative offset, which crops:
  // width 8 into 5 gives ox = -1 and keeps source columns 1 to 5.
  int64_t ox = (static_cast<int64_t>(w) - static_cast<int64_t>(src.width)) / 2;
  int64_t oy = (static_cast<int64_t>(h) - static_cast<int64_t>(src.height)) / 2;
  return from_fn<T>(w, h, fill, [&](uint64_t x, uint64_t y) -> T {
    int64_t sx = static_cast<int64_t>(x) - ox, sy = static_cast<int64_t>(y) - oy;
    if (sx < 0 || sy < 0 || sx >= static_cast<int64_t>(src.width) || sy >= static_cast<int64_t>(src.height))
      return fill;
    return src.pixel_at(static_cast<uint64_t>(sx), static_cast<uint64_t>(sy));
  });
}

}  // namespace

RasterRgba16 fit_centered(const RasterRgba16& raster, uint64_t w, uint64_t h) {
  return place_centered(raster, w, h, Rgba16{0, 0, 0, 0});
}

RasterU16 plane_fit_centered(const RasterU16& plane, uint64_t w, uint64_t h, uint16_t fill) {
  return place_centered(plane, w, h, fill);
}

}  // namespace raster_ops
