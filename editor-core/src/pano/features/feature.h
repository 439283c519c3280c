#pragma once
// A detected point of a panorama photo with its descriptor, and a corner candidate before it is described.
#include <array>
#include <cstdint>

namespace pano::features {

struct PanoFeature {
  std::array<float, 64> descriptor{};  // 8 x 8 patch, row r at r x 8 + column
  float x = 0, y = 0;                  // the corner's pixel in the plane it was found on
  bool operator==(const PanoFeature&) const = default;
};

struct CornerCandidate {
  uint64_t x = 0, y = 0;
  float response = 0;
};

}  // namespace pano::features
