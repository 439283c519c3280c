#include "pano/blend/finish.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/pool.h"

namespace pano::blend {

std::vector<uint8_t> coverage_mask(const Plane& weight, uint64_t width, uint64_t height) {
  std::vector<uint8_t> out(width * height);
  pool::parallel_for(height, [&](size_t y) {
    const float* w = weight.pixels.data() + y * weight.width;
    for (uint64_t x = 0; x < width; ++x) out[y * width + x] = w[x] > 0.5f ? 1 : 0;
  });
  return out;
}

void cut_to(RgbImage& image, uint64_t width, uint64_t height) {
  // Row y moves from y * W' to y * W, never past a row not yet moved, so a plain forward pass is safe.
  if (image.width != width && height > 1)
    for (uint64_t y = 1; y < height; ++y)
      std::memmove(image.pixels.data() + y * width, image.pixels.data() + y * image.width, width * sizeof(Rgb));
  image.pixels.resize(width * height);
  image.width = width;
  image.height = height;
}

void finish_pixels(std::vector<Rgb>& pixels, const std::vector<uint8_t>& coverage) {
  pool::parallel_for_chunks(pixels.size(), 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      Rgb& p = pixels[i];
      if (coverage[i] == 1)
        for (float& v : p) v = std::fmax(v, 0.0f);
      else
        p = {0, 0, 0};
    }
  });
}

}  // namespace pano::blend
