#pragma once
// Sensor noise of a decoded photo: photon noise plus a read-noise floor on the luminance balanced as shot, and
// how much of it is left on copies reduced 2, 4 and 8 times.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/huge_pages.h"

#include "develop/analysis_types.h"
#include "develop/camcolor.h"

namespace denoise {

struct NoiseSample {
  float roughness, residual;
  uint8_t bin;
  float mean;
};
struct NoiseFit {
  float slope, intercept;
};

Noise measure(std::span<const std::array<float, 3>> pixels, uint64_t width, uint64_t height,
              const std::array<float, 3>& white, const std::optional<camcolor::Transform>& transform);
std::vector<NoiseSample> flat_samples(std::span<const float> plane, uint64_t width, uint64_t rows, uint64_t first_row,
                                      uint64_t end_row);
std::optional<NoiseFit> fit(const std::vector<NoiseSample>& samples);
// The same fit of the samples of several parts taken one after another, without joining them first.
std::optional<NoiseFit> fit(std::span<const std::vector<NoiseSample>> parts);
// Working planes: written in full, so uninitialised, and on huge pages.
using HalfPlane = std::vector<float, huge_pages::Allocator<float>>;
HalfPlane halve(std::span<const float> plane, uint64_t width, uint64_t height);

}  // namespace denoise
