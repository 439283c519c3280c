#pragma once
// Push-pull colour fill: known colours (weight 1) spread smoothly over the pixels without a weight (0), however
// far the nearest known pixel lies, by a weighted 2 x 2 reduction down to one pixel and a bilinear expansion back.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "selection/matting_buffer.h"
#include "selection/matting_tiles.h"

// Filled colours, w * h triples; a pixel of weight 1 or more keeps its colour bit for bit. Empty when w or h is
// 0 or either buffer is shorter than w * h. Weights are expected in 0..1 (only those above 0 count).
MattingVec<RgbF32> push_pull_fill(std::span<const RgbF32> colours, std::span<const float> weights, size_t w,
                                   size_t h);

struct LabelColours {
  MattingVec<RgbF32> colours;
  bool found = false;  // some pixel carries the label
};

// The image's colours spread from the pixels whose label byte equals `label`; grey (0.5, 0.5, 0.5) everywhere
// when none does. Empty colours (found false) when the buffers are shorter than w * h.
LabelColours estimate_label_colours(std::span<const uint8_t> labels, std::span<const RgbF32> image, size_t w,
                                    size_t h, uint8_t label);
