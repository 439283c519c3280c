/*
 * Keeps a weighted colour sum and a weight sum per pyramid level, so photos can be added one at a
 * time without holding their levels together. The accumulate functions add a photo's level at its
 * origin, and normalize_level turns the sums into weighted means once all photos are in. Nothing
 * here checks bounds: a photo's level must lie wholly inside the sums.
 */
#include "pano/blend/level_sums.h"

#include "pano/blend/pyramid.h"
#include "raster/pool.h"

namespace pano::blend {

uint64_t level_sum_bytes(uint64_t padded_width, uint64_t padded_height, uint64_t levels) {
  // Floating point, because the byte count of a huge frame could wrap round in 64 bits and look
  // small.
  long double bytes = 0;
  for (uint64_t i = 0; i <= levels; ++i)
    bytes += 16.0L * static_cast<long double>(padded_width >> i) * static_cast<long double>(padded_height >> i);
  // The limit lies just under 2^64 (about 1.845e19), so the cast is always in range; larger counts
  // saturate.
  return bytes >= 1.8e19L ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

LevelSums make_level_sums(uint64_t padded_width, uint64_t padded_height, uint64_t levels) {
  LevelSums sums;
  for (uint64_t i = 0; i <= levels; ++i) {
    sums.colour.emplace_back(padded_width >> i, padded_height >> i);
    sums.weight.emplace_back(padded_width >> i, padded_height >> i);
  }
  return sums;
}

namespace {

template <class Term>
void accumulate(RgbImage& colour, Plane& weight, uint64_t x0, uint64_t y0, const Plane& mask, Term term) {
  // Each task writes one row of the sums, so rows of the same photo never touch the same pixel.
  pool::parallel_for(mask.height, [&](size_t r) {
    Rgb* sum = colour.pixels.data() + (y0 + r) * colour.width + x0;
    float* wsum = weight.pixels.data() + (y0 + r) * weight.width + x0;
    for (uint64_t c = 0; c < mask.width; ++c) {
      const float w = mask.pixels[r * mask.width + c];
      // Written this way round so that a NaN weight is skipped as well.
      if (!(w > 0)) continue;
      const Rgb v = term(r * mask.width + c);
      for (int ch = 0; ch < 3; ++ch) sum[c][ch] += w * v[ch];
      wsum[c] += w;
    }
  });
}

}  // namespace

void accumulate_band(RgbImage& colour, Plane& weight, uint64_t x0, uint64_t y0, const RgbImage& level,
                     const RgbImage& coarse, const Plane& mask) {
  // The expanded row e has level.width entries but the loop runs over mask.width, so level and
  // mask must be the same size.
  expand_rows(coarse, level.width, level.height, [&](uint64_t r, const Rgb* e) {
    Rgb* sum = colour.pixels.data() + (y0 + r) * colour.width + x0;
    float* wsum = weight.pixels.data() + (y0 + r) * weight.width + x0;
    for (uint64_t c = 0; c < mask.width; ++c) {
      const float w = mask.pixels[r * mask.width + c];
      if (!(w > 0)) continue;
      const Rgb& g = level.pixels[r * mask.width + c];
      const Rgb v{g[0] - e[c][0], g[1] - e[c][1], g[2] - e[c][2]};
      for (int ch = 0; ch < 3; ++ch) sum[c][ch] += w * v[ch];
      wsum[c] += w;
    }
  });
}

void accumulate_top(RgbImage& colour, Plane& weight, uint64_t x0, uint64_t y0, const RgbImage& level,
                    const Plane& mask) {
  // The top level has no coarser one to subtract, so it goes in whole and carries the tone the
  // bands leave out.
  accumulate(colour, weight, x0, y0, mask, [&](size_t i) { return level.pixels[i]; });
}

void normalize_level(RgbImage& colour, const Plane& weight) {
  pool::parallel_for(colour.height, [&](size_t y) {
    for (uint64_t i = y * colour.width; i < (y + 1) * colour.width; ++i) {
      const float w = weight.pixels[i];
      Rgb& c = colour.pixels[i];
      // Weights of 0.25 and 0.75 on values 8 and 4 sum to 5 over 1, giving 5; near-zero weights
      // would only magnify rounding error.
      if (w > 1e-6f) {
        for (float& v : c) v /= w;
      } else {
        c = {0, 0, 0};
      }
    }
  });
}

}  // namespace pano::blend
