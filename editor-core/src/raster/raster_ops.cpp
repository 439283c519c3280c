/*
 * Centres a raster in a canvas of another size by mapping each canvas pixel back to a source
 * pixel, or to the fill where there is none.
 */
#include "raster/raster_ops.h"

namespace raster_ops {

namespace {

template <TileElement T>
Raster<T> place_centered(const Raster<T>& src, uint64_t w, uint64_t h, const T& fill) {
  if (src.width == w && src.height == h) return src;
  // Signed, since a smaller canvas gives a negative offset: width 8 into 5 gives -3 / 2 = -1, so
  // canvas column 0 reads source column 1.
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
