#pragma once
// Lateral chromatic aberration measured on a decoded photo: red and blue against green, ring by ring, fitted as a
// polynomial in the squared relative radius.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "develop/analysis_types.h"

namespace ca {

struct CaSample {
  double g;
  float x, y, r2;
};
struct ScaleFit {
  bool found = false;
  float scale = 1.0f;
  double gain = 0.0;
};

// `step`, when not 0, is the spacing of the pixel values where they are whole multiples of it (a 16-bit raw
// source): it only saves work, the results are those without it.
CaFit measure(std::span<const std::array<float, 3>> pixels, uint64_t w, uint64_t h, const std::array<float, 3>& white,
              float step = 0.0f);
std::vector<std::array<float, 3>> reduce(std::span<const std::array<float, 3>> pixels, uint64_t w, uint64_t h, uint64_t u,
                                         const std::array<float, 3>& white);
// The samples of the fit: pixels on strong radial edges of the green detail plane (`green`, as `detail` gives
// it) with no channel near clipping, every so many of them in image order, at most about 240,000; none when the
// photo has too few such edges.
std::vector<CaSample> edge_samples(std::span<const std::array<float, 3>> pixels, std::span<const float> green,
                                   uint64_t w, uint64_t h, const std::array<float, 3>& white);
std::vector<float> detail(std::span<const std::array<float, 3>> pixels, uint64_t w, uint64_t h, int channel,
                          float step = 0.0f);
ScaleFit scale_at(std::span<const CaSample> samples, int channel, const std::array<std::vector<float>, 3>& planes,
                  uint64_t w, uint64_t h);
std::array<float, 3> fit(std::span<const CaSample> samples, std::span<const std::span<const CaSample>> rings, int channel,
                         const std::array<std::vector<float>, 3>& planes, uint64_t w, uint64_t h);
// Solves the weighted normal equations of points (x, y, weight) for a polynomial of the given degree.
std::optional<std::array<double, 3>> solve_poly(const std::vector<std::array<double, 3>>& points, int degree);

}  // namespace ca
