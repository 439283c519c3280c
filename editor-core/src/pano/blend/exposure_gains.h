#pragma once
// Exposure evening: one multiplicative gain per joined photo so that overlapping photos agree in brightness.
// Each kept pair asks g_i - g_j = ln(mean_j / mean_i) with the median log ratio of its matched points, weighted
// by their number; a small pull toward 0 keeps the system solvable, and the gains come out with a geometric
// mean of 1.
#include <cstdint>
#include <span>
#include <vector>

#include "merge/pano_photo.h"
#include "pano/mod/detection.h"
#include "pano/mod/registration.h"

namespace pano {

struct LuminanceSample {
  bool valid = false;
  float mean = 0;
};

// The mean of the 3 x 3 linear detection pixels around (x, y) of photo `photo` (rounded half away from zero);
// valid when all nine lie inside the picture and the mean is above 0.01 and below 0.75 of the photo's white
// level (too dark and nearly clipped areas say nothing about exposure).
LuminanceSample sample_luminance(std::span<const DetectionImage> pictures, std::span<const merge::PanoPhoto> photos,
                                 uint64_t photo, double x, double y);

// One gain per photo of `group` (ascending photo indices), in group order, from the kept matches. Never fails:
// pairs with fewer than five usable samples add nothing and an unsolvable system gives gains of 1.
std::vector<float> exposure_gains(std::span<const uint64_t> group, std::span<const PairMatch> matches,
                                  std::span<const DetectionImage> pictures, std::span<const merge::PanoPhoto> photos);

}  // namespace pano
