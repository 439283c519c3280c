#pragma once
// Nearest-neighbour field of one pyramid level: for every target patch the source patch most like it, improved
// by propagation from neighbouring targets and random search at shrinking radii, ten passes per call.
#include <cstdint>
#include <vector>

#include "inpaint/pyramid.h"

namespace inpaint {

struct Nnf {
  std::vector<uint32_t> sources;  // per target, in the level's target order: a valid source centre
  std::vector<float> distances;   // per target: patch distance, +infinity before the first computation
};

// Mean squared feature difference (r, g, b, gx, gy) over the target's 7 x 7 window clipped to the level;
// +infinity once a row pushes the running sum past bound times the window size.
float patch_distance(const PyramidLevel& level, uint32_t target, uint32_t source, float bound);
// The same over the window pixels whose mask byte is 0; 0 when there are none.
float patch_distance_masked(const PyramidLevel& level, const uint8_t* mask, uint32_t target, uint32_t source,
                            float bound);

void refresh_distances_par(const PyramidLevel& level, Nnf& field, const uint8_t* mask);

// The radii of the random search for a level whose longer side is m: m, m/2, m/4, ... rounded.
std::vector<int32_t> search_radii(uint64_t w, uint64_t h);

// Refreshes the distances, then runs ten passes (stopping early once the current job is cancelled).
void search(const PyramidLevel& level, Nnf& field, const uint8_t* mask, uint64_t seed);

}  // namespace inpaint
