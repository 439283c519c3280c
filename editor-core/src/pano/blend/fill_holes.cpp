#include "pano/blend/fill_holes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pano/blend/pyramid.h"
#include "raster/pool.h"

namespace pano::blend {

void fill_holes(RgbImage& image, const Plane& mask) {
  const uint64_t w = image.width, h = image.height;
  if (w < 2 || h < 2) return;
  RgbImage coarse = reduce_masked_rgb(image, mask);
  Plane covered = reduce_plane(mask);
  // The coarse level becomes a normalised average with a 0/1 mask of where it has any covered colour.
  const uint64_t cw = coarse.width;
  std::vector<uint8_t> row_holes(coarse.height, 0);
  pool::parallel_for(coarse.height, [&](size_t y) {
    for (uint64_t i = y * cw; i < (y + 1) * cw; ++i) {
      float& n = covered.pixels[i];
      Rgb& c = coarse.pixels[i];
      if (n > 1e-6f) {
        for (float& v : c) v /= n;
        n = 1;
      } else {
        c = {0, 0, 0};
        n = 0;
        row_holes[y] = 1;
      }
    }
  });
  const bool holes = std::find(row_holes.begin(), row_holes.end(), 1) != row_holes.end();
  if (holes) fill_holes(coarse, covered);
  covered = {};
  const RgbImage up = expand_rgb(coarse, w, h);
  coarse = {};
  pool::parallel_for(h, [&](size_t y) {
    for (uint64_t x = 0; x < w; ++x) {
      const float m = mask.pixels[y * w + x];
      if (!(m < 1)) continue;
      Rgb& p = image.pixels[y * w + x];
      const Rgb& u = up.pixels[y * w + x];
      for (int c = 0; c < 3; ++c) p[c] = p[c] * m + u[c] * (1 - m);
    }
  });
}

}  // namespace pano::blend
