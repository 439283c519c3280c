#pragma once
// The local Laplacian tone map of a development's reduced frame, as the highlights and shadows pass reads it.
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/texture.h"

namespace gpu {

// The tables of one control: table `below` is for the photo's own amount `at`, those under it step down by
// step_under, those over it step up by step_over.
struct ToneGrid {
  uint64_t below = 0;
  uint64_t count = 1;
  float at = 0.0f;
  float step_under = 1.0f;
  float step_over = 1.0f;
};

// A grid as the tone map's and the highlights and shadows pass's kernels read it.
struct ToneGridParams {
  float at, step_under, step_over, below, count;
};
inline ToneGridParams grid_params(const ToneGrid& g) {
  return {.at = g.at,
          .step_under = g.step_under,
          .step_over = g.step_over,
          .below = static_cast<float>(g.below),
          .count = static_cast<float>(g.count)};
}

struct ToneMap {
  // Per texel: the level, the filter's shift, the highlights' and the shadows' near (stops).
  SharedTexture map;
  // The highlights' tables, the shadows' tables (n entries each), one K per table, then the least and most shift
  // of every (highlights, shadows) pair of tables.
  std::shared_ptr<const std::vector<float>> shift;
  uint64_t context = 0;  // generation of the context the map lives on
  float range_lo = 0.0f, range_hi = 0.0f;
  uint64_t n = 1;
  ToneGrid highlights, shadows;
  float near_h = 1.0f, k_h = 1.0f, near_s = 1.75f, k_s = 1.0f;
  float table_lo = -16.0f, table_step = 0.02f;
};
using SharedToneMap = std::shared_ptr<const ToneMap>;

}  // namespace gpu
