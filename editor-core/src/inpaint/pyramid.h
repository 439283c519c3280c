#pragma once
// Working data of the patch synthesis: six-float pixel features (r, g, b on 0..255, two weighted gradient
// features, alpha) and one record per pyramid level with its masks, its targets (patches touching the hole)
// and its valid source centres (7 x 7 patches wholly inside the sampling area, 3 pixels clear of every edge).
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/tile.h"

namespace inpaint {

inline constexpr int FEATURES = 6;
// Gradient weight: its square, 50, weighs a squared gradient difference against a squared colour difference.
inline constexpr float GRADIENT_WEIGHT = 7.071068f;

struct PyramidLevel {
  std::vector<float> features;  // FEATURES floats per pixel, row-major
  std::vector<uint8_t> hole;
  std::vector<uint8_t> sample;
  std::vector<uint32_t> targets;       // pixels whose patch touches the hole, ascending
  std::vector<int32_t> target_index;   // position in targets, or -1
  std::vector<uint8_t> valid;          // valid source centres
  std::vector<uint32_t> valid_list;    // ascending
  uint64_t width = 0;
  uint64_t height = 0;

  static PyramidLevel make(uint64_t w, uint64_t h, std::vector<float> features, std::vector<uint8_t> hole,
                           std::vector<uint8_t> sample);
  const float* feature(uint64_t pixel) const { return features.data() + pixel * FEATURES; }
  float* feature(uint64_t pixel) { return features.data() + pixel * FEATURES; }
};

// 1 where a mask pixel of 1 lies within 3 pixels in both directions (the image's edge clips the window).
std::vector<uint8_t> dilate7(const std::vector<uint8_t>& mask, uint64_t w, uint64_t h);
std::vector<uint8_t> valid_centres(const std::vector<uint8_t>& sample, uint64_t w, uint64_t h);

struct HalvedMasks {
  std::vector<uint8_t> hole, sample;
  uint64_t width = 0, height = 0;
};
// Halves rounded up; the hole grows by the 3 x 3 block around each coarse centre, the sampling area shrinks.
HalvedMasks downsample_masks(const std::vector<uint8_t>& hole, const std::vector<uint8_t>& sample, uint64_t w,
                             uint64_t h);

// Windowed mean of the present values, window [x - before, x + after] both ways; 0 where none is present.
std::vector<float> box_mean_gradient(const std::vector<std::optional<float>>& values, uint64_t w, uint64_t h,
                                     uint64_t before, uint64_t after);

// Level-0 features of RGBA pixels (0..1) with the gradient window `window` pixels wide.
std::vector<float> level0_features(const std::vector<RgbaF32>& rgba, const std::vector<uint8_t>& hole, uint64_t w,
                                   uint64_t h, uint64_t window);

// One coarse pixel's feature from the 3 x 3 fine block around (2i, 2j), hole pixels left out.
void downsample_feature(const PyramidLevel& fine, uint64_t coarse_w, uint64_t coarse_pixel, float* out);
std::vector<float> downsample_features_par(const PyramidLevel& fine, uint64_t coarse_w, uint64_t coarse_h);

}  // namespace inpaint
