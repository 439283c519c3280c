#pragma once
// The white-balance pick's lens correction: a small grid of photo coordinates through the development's own lens
// pass on the GPU, so that a point of the developed layer is traced back to the pixel it shows.
#include "develop/pick_map.h"

namespace develop_gpu {

LensCorrect pick_lens_correct();

}  // namespace develop_gpu
