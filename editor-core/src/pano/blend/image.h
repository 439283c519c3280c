#pragma once
// The float pictures the panorama blend works on: an RGB image and a single plane (masks, weights), both
// row-major with pixel (x, y) at y * width + x, zero-filled when made.
#include <array>
#include <cstdint>
#include <vector>

namespace pano::blend {

using Rgb = std::array<float, 3>;

// Pixels of one value (a plane) or of three (an image).
template <class V>
struct Picture {
  uint64_t width = 0, height = 0;
  std::vector<V> pixels;

  Picture() = default;
  Picture(uint64_t w, uint64_t h) : width(w), height(h), pixels(w * h) {}
  V& at(uint64_t x, uint64_t y) { return pixels[y * width + x]; }
  const V& at(uint64_t x, uint64_t y) const { return pixels[y * width + x]; }
};

using RgbImage = Picture<Rgb>;
using Plane = Picture<float>;

// A halved side: n - floor(n / 2).
inline uint64_t halved(uint64_t n) { return n - n / 2; }

}  // namespace pano::blend
