#pragma once
// The Bayer and X-Trans passes behind the demosaic driver. Each pass is one parallel loop over rows that
// writes a fresh plane and reads only planes of earlier passes.
#include <algorithm>

#include "demosaic.h"
#include "raster/pool.h"

namespace demosaic {

inline constexpr float EPS = 1e-5f;

Plane box_sum_3x3(const Plane& a, size_t w, size_t h);
Rgb border_rgb(const Plane& m, const CfaPattern& p, size_t w, size_t h, size_t x, size_t y);

// Where the Bayer path's last pass puts each pixel: RGB floats, straight into LibRaw's image (channel 3 set to
// 0), or 16-bit RGB rows.
struct BayerOut {
  Rgb* rgb = nullptr;
  uint16_t (*image)[4] = nullptr;
  uint16_t (*rgb16)[3] = nullptr;
};
void demosaic_bayer(const Plane& m, size_t w, size_t h, const CfaPattern& p, BayerOut out);
std::vector<Rgb> demosaic_xtrans(const Plane& m, size_t w, size_t h, const CfaPattern& p);

// One parallel loop over all rows that writes every element of a plane: rows and columns closer than
// `frame` to an edge get fill(y, x0, x1), the rest compute(y, x0, x1).
template <class Fill, class Compute>
void framed_rows(size_t w, size_t h, size_t frame, Fill&& fill, Compute&& compute);

// Round half away from zero and clamp to 0..65535; NaN gives 0.
uint16_t to_u16(float v);

template <class Fill, class Compute>
void framed_rows(size_t w, size_t h, size_t frame, Fill&& fill, Compute&& compute) {
  pool::parallel_for(h, [&](size_t y) {
    if (y < frame || y + frame >= h || w <= 2 * frame) {
      fill(y, size_t{0}, w);
      return;
    }
    fill(y, size_t{0}, frame);
    compute(y, frame, w - frame);
    fill(y, w - frame, w);
  });
}

}  // namespace demosaic
