#pragma once
// The photo brought down to a reduced size once for every frame that asks for that size (haze, tone map,
// black-and-white model, auto-mask light): the rows are shared, and the last two sizes asked for are kept.
#include <cstdint>
#include <memory>
#include <vector>

#include "develop/decoded_raw.h"

namespace develop_gpu {

using SharedRows = std::shared_ptr<const std::vector<Rgb>>;

// The photo at w1 x h1 (LinearImage::at_size), RGB f32 rows; a hit on the photo's fingerprint and the size
// shares the rows made before. A failure to make the rows (out of memory) is thrown to the caller as usual.
SharedRows reduced_linear_rows(const LinearImage& image, uint64_t w1, uint64_t h1);

// The kept entries (at most two).
size_t reduced_rows_kept();

}  // namespace develop_gpu
