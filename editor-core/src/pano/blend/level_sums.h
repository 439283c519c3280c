#pragma once
// The blend's running sums over the whole padded panorama, one pair per pyramid level: weighted colour and
// weight. Photos add their weighted band-pass levels one after another; normalising and collapsing the levels
// gives the blended image.
#include <cstdint>
#include <vector>

#include "pano/blend/image.h"

namespace pano::blend {

struct LevelSums {
  std::vector<RgbImage> colour;  // level i is (W' / 2^i) x (H' / 2^i)
  std::vector<Plane> weight;
};

// Bytes the sums of a padded frame take over `levels` + 1 levels: 16 per pixel at level 0 and a quarter of the
// level above at each further level, about 21.3 per padded pixel in all.
uint64_t level_sum_bytes(uint64_t padded_width, uint64_t padded_height, uint64_t levels);

// Zeroed sums for a padded frame whose sides are multiples of 2^levels.
LevelSums make_level_sums(uint64_t padded_width, uint64_t padded_height, uint64_t levels);

// For each pixel of `band` (the photo's level minus the expansion of its next coarser level `coarse`) whose mask
// value w is above 0, adds w x band to the colour sums and w to the weight sums, at the level's origin (x0, y0).
// Rows in parallel; the expansion is made a row at a time, never held whole.
void accumulate_band(RgbImage& colour, Plane& weight, uint64_t x0, uint64_t y0, const RgbImage& level,
                     const RgbImage& coarse, const Plane& mask);
// The same with the level's own pixels, for the top level.
void accumulate_top(RgbImage& colour, Plane& weight, uint64_t x0, uint64_t y0, const RgbImage& level,
                    const Plane& mask);

// Divides the colour sums by the weight sums where those are above 1e-6, black elsewhere.
void normalize_level(RgbImage& colour, const Plane& weight);

}  // namespace pano::blend
