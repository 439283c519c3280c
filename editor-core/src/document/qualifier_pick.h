#pragma once
// The colours a click gives the grading qualifier: what reaches the active layer's grade under the pointer.
#include <vector>

#include "adjust/qualifier_fit.h"
#include "document/adjust_pick.h"

namespace adjust {

// The square's side is 2 r + 1 with r = 0.003 x the longer side (1..4 pixels).
uint32_t qualifier_pick_radius(uint64_t width, uint64_t height);

// OKLCh samples of the pixels (alpha above 0) of the square around (x, y), document pixels of `document`: the
// composite of the layers below an adjustment layer taken through that layer with a neutral grade, or of the
// layers up to and including any other active layer. Empty outside the document or when the composite fails.
std::vector<LchSample> qualifier_samples(const Document& document, float x, float y, const RegionCompositor& composite);

}  // namespace adjust
