#pragma once
// The panorama's input photo, its output projections and the stitch's errors: plain records the stitch reads below the merge's entries.
#include <cstdint>
#include <vector>

namespace merge {

enum class PanoProjection : uint8_t { Spherical = 0, Cylindrical = 1, Perspective = 2 };

// Why a stitch gave no panorama. Memory: the blend could not have its buffers within the memory allowed.
enum class StitchError : uint8_t { Overlap = 0, Wide = 1, Large = 2, Stopped = 3, Memory = 4 };

// One photo of a panorama: linear RGB as three half-float bit patterns per pixel, row-major.
struct PanoPhoto {
  std::vector<uint16_t> pixels;
  uint64_t width = 0, height = 0;
  float white = 1.0f;  // the linear value at which the photo clips
};

}  // namespace merge
