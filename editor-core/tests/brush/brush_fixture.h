#pragma once
// Helpers of the brush tests: small rasters, tile identities, and a plain per-pixel replay of dabs that knows
// nothing of tiles, to hold the tile walk against.
#include <functional>
#include <vector>

#include "base/numeric.h"
#include "brush/dab.h"
#include "raster/raster.h"

namespace brush_fixture {

// Every pixel different, so a misplaced write shows.
inline RasterRgba16 gradient(uint64_t w, uint64_t h) {
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      r.pixel_mut(x, y) = {uint16_t(x * 211 + y * 7), uint16_t(y * 173 + 999), uint16_t((x ^ y) * 97),
                           uint16_t(20000 + (x * 31 + y * 17) % 45000)};
  return r;
}

inline std::vector<uint64_t> identities(const RasterRgba16& r) {
  std::vector<uint64_t> out;
  for (const auto& t : r.tiles) out.push_back(t.identity());
  return out;
}

template <class T>
bool same_pixels(const Raster<T>& a, const Raster<T>& b) {
  if (!a.same_size(b)) return false;
  for (uint64_t y = 0; y < a.height; ++y)
    for (uint64_t x = 0; x < a.width; ++x)
      if (!(a.pixel_at(x, y) == b.pixel_at(x, y))) return false;
  return true;
}

// The paint rule applied pixel by pixel over the whole raster, without the dab rectangle or tiles.
// A selection of another size counts as not selected beyond its edges.
inline void reference_paint_dab(RasterRgba16& r, const brush::Brush& b, brush::DabPoint c, const float col[3],
                                const RasterU16* sel = nullptr) {
  for (uint64_t y = 0; y < r.height; ++y)
    for (uint64_t x = 0; x < r.width; ++x) {
      float w = brush::dab_weight(b, c, x, y);
      if (sel && w > 0.0f)
        w *= (x < sel->width && y < sel->height ? float(sel->pixel_at(x, y)) : 0.0f) / 65535.0f;
      if (!(w > 0.0f)) continue;
      Rgba16 p = r.pixel_at(x, y);
      const float a = unorm16(p.a), a2 = w + a * (1.0f - w);
      for (int ch = 0; ch < 3; ++ch) p[ch] = quantize16((col[ch] * w + unorm16(p[ch]) * a * (1.0f - w)) / a2);
      p.a = quantize16(a2);
      r.pixel_mut(x, y) = p;
    }
}

}  // namespace brush_fixture
