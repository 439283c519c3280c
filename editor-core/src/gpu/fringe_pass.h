#pragma once
// The fringes step: purple and green fringes near strong lightness contrast take the colour of their clean
// surroundings in Oklab, keeping their lightness; or, with the view flag, what was found is shown.
#include <array>
#include <cstdint>

#include "gpu/dispatch.h"

namespace gpu {

struct FringeColor {
  float amount = 0.0f;  // strength is amount / 50 times what is found, at most 1
  float hue = 0.0f;     // degrees of Oklab hue
  float range = 0.0f;   // degrees
};

struct FringeSettings {
  FringeColor purple{0.0f, 305.0f, 70.0f};
  FringeColor green{0.0f, 145.0f, 60.0f};
  float reach = 4.0f;  // pixels at full size
  bool view = false;
};

// The window radius at a scale: the reach held within 1..12, scaled, rounded (halves away from zero), at least 1.
uint32_t fringe_radius(float reach, float scale);

// Mean of a plane over a (2r + 1)^2 window that shrinks at the edges; the plane is not consumed.
GpuTexture plane_box_mean(KernelBatch& batch, TexturePool& pool, const GpuTexture& plane, uint32_t r);

// Inputs: the image (linear light of the working space, consumed: it goes back to the pool), the settings, the
// development's scale, and the working space's linear RGB to LMS matrix and its inverse (rows). Output: a new
// Rgba32Float image of the pool's size.
GpuTexture record_fringes(KernelBatch& batch, TexturePool& pool, GpuTexture& input, const FringeSettings& s,
                          float scale, const std::array<float, 9>& rgb_to_lms,
                          const std::array<float, 9>& lms_to_rgb);

}  // namespace gpu
