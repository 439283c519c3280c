#include "pano/blend/fill_holes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pano/blend/pyramid.h"
#include "raster/pool.h"

namespace pano::blend {

namespace {

// One level down: the normalised average of the covered colour and a 0/1 mask of where it has any. True when
// that mask has a hole.
bool coarser_level(const RgbImage& image, const Plane& mask, RgbImage& coarse, Plane& covered) {
  coarse = reduce_masked_rgb(image, mask);
  covered = reduce_plane(mask);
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
  return std::find(row_holes.begin(), row_holes.end(), 1) != row_holes.end();
}

// Pixels whose mask is below 1 take their share of the enlarged filled coarser level.
void mix_in(RgbImage& image, const Plane& mask, const RgbImage& filled_coarse) {
  const uint64_t w = image.width, h = image.height;
  const RgbImage up = expand_rgb(filled_coarse, w, h);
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

}  // namespace

void fill_holes(RgbImage& image, const Plane& mask) {
  if (image.width < 2 || image.height < 2) return;
  RgbImage coarse;
  Plane covered;
  if (coarser_level(image, mask, coarse, covered)) fill_holes(coarse, covered);
  covered = {};
  mix_in(image, mask, coarse);
}

FillLevel fill_level(const RgbImage& image, const Plane& mask, uint64_t depth) {
  FillLevel level;
  coarser_level(image, mask, level.colour, level.mask);
  for (uint64_t d = 1; d < depth; ++d) {
    FillLevel next;
    coarser_level(level.colour, level.mask, next.colour, next.mask);
    level = std::move(next);
  }
  return level;
}

void fill_holes_from(RgbImage& image, const Plane& mask, uint64_t depth, const RgbImage& known) {
  RgbImage coarse;
  Plane covered;
  coarser_level(image, mask, coarse, covered);
  // Where the coarser level has no hole the fill leaves it as it is, so filling it whether or not the window
  // sees a hole gives what the whole image's fill gives.
  if (depth <= 1) {
    coarse = {};
    covered = {};
    mix_in(image, mask, known);
    return;
  }
  fill_holes_from(coarse, covered, depth - 1, known);
  covered = {};
  mix_in(image, mask, coarse);
}

}  // namespace pano::blend
