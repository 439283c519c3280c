#pragma once
// The gamut fit's block as the kernels that fit colours read it (a nested block stands for its members in place,
// named fit_<member> in the kernel): the target's luminance weights, the fit's reach and its knee's scale, and the
// target's Oklab matrices, RGB to LMS and back, by rows.
#include <array>

namespace gpu {

struct GamutFitBlock {
  std::array<float, 3> luma;
  float reach, scale;
  std::array<float, 9> to_lms, from_lms;
};

}  // namespace gpu
