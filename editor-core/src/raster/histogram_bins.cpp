/*
 * Maps colour values to 256 levels and counts sampled pixels into four consecutive blocks of 256
 * bins in one array.
 */
#include "raster/histogram_bins.h"

#include <algorithm>

uint32_t histogram_bin(float v) {
  // The negated test also catches NaN, whose conversion to an integer would be undefined.
  if (!(v > 0.0f)) return 0;
  return static_cast<uint32_t>(std::min(v, 1.0f) * 255.0f + 0.5f);
}

HistogramBins count_histogram_bins(std::span<const float> rgba, uint64_t width, uint64_t height, uint64_t step) {
  HistogramBins out{};
  step = std::max<uint64_t>(step, 1);
  // Dividing the size avoids the overflow that width * height * 4 could have.
  if (width == 0 || height == 0 || rgba.size() / 4 / width < height) return out;
  for (uint64_t y = 0; y < height; y += step)
    for (uint64_t x = 0; x < width; x += step) {
      const float* p = rgba.data() + (y * width + x) * 4;
      if (!(p[3] > 0.0f)) continue;
      ++out[histogram_bin(p[0])];
      ++out[256 + histogram_bin(p[1])];
      ++out[512 + histogram_bin(p[2])];
      ++out[768 + histogram_bin(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2])];
    }
  return out;
}
