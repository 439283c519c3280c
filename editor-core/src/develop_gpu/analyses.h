#pragma once
// What the map sequence gathers once per development for the pass sequence to sample: the tone map, the
// brushes' references, the haze analysis and the black-and-white model. All absent is a valid record.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "develop/bw_model.h"
#include "gpu/dispatch.h"

namespace develop_gpu {

struct HazeAnalysis;

struct DevelopAnalyses {
  std::shared_ptr<const void> tone_map;  // the local tone map, when one was made
  uint64_t tone_map_context = 0;
  uint64_t tone_map_identity = 0;        // a serial of the map, for the pre-finish key
  std::shared_ptr<const std::vector<std::array<float, 3>>> brush_refs;  // the light under auto-mask points
  std::shared_ptr<const HazeAnalysis> haze;  // the photo's haze model, when dehaze is asked for
  std::shared_ptr<const bw::Model> bw;
};

}  // namespace develop_gpu
