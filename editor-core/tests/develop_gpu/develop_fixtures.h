#pragma once
// Small linear photos for the GPU development's tests, and plain settings.
#include <cmath>
#include <functional>
#include <memory>

#include "develop/decoded_raw.h"
#include "develop/develop.h"

namespace devtest {

struct Photo {
  std::unique_ptr<DecodedRaw> raw;
  LinearImage image;
};

// A w x h RGB float photo of the given pixels.
inline Photo photo(uint64_t w, uint64_t h, const std::function<Rgb(uint64_t, uint64_t)>& at) {
  Photo p;
  p.raw = std::make_unique<DecodedRaw>();
  LinearPixelsF32 px;
  px.pixels.resize(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) px.pixels[y * w + x] = at(x, y);
  p.raw->pixels = std::move(px);
  p.raw->width = w;
  p.raw->height = h;
  p.image = LinearImage::of(*p.raw, false);
  return p;
}

// Soft gradients with some fine detail, all inside 0..1 of linear light.
inline Photo scene(uint64_t w, uint64_t h) {
  return photo(w, h, [w, h](uint64_t x, uint64_t y) {
    const float u = static_cast<float>(x) / static_cast<float>(w), v = static_cast<float>(y) / static_cast<float>(h);
    const float fine = 0.05f * static_cast<float>(((x * 7 + y * 13) % 11)) / 11.0f;
    return Rgb{0.05f + 0.4f * u + fine, 0.08f + 0.3f * v, 0.1f + 0.2f * u * v + fine};
  });
}

// Default settings with noise reduction and sharpening off: the tests of the driver's plumbing compare pieces and
// pixels without the detail passes moving them.
inline Develop plain() {
  Develop d;
  d.noise_color = 0;
  d.sharpen = 0;
  return d;
}

}  // namespace devtest
