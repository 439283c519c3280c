#pragma once
// The steps of the blend's pyramids: halving with the 5-tap binomial filter (1, 4, 6, 4, 1) / 16 and every second
// sample (an edge sample repeats past the border), and bilinear enlarging with pixel centres at half-integers.
// Output sample X of a halving is centred on source sample 2X, so a side n becomes n - floor(n / 2). Every pass
// runs its output rows in parallel on the pool of the calling thread.
#include <cstdint>
#include <functional>

#include "pano/blend/image.h"

namespace pano::blend {

RgbImage reduce_rgb(const RgbImage& image);
// As reduce_rgb, each source pixel first weighted by its mask value in the horizontal pass.
RgbImage reduce_masked_rgb(const RgbImage& image, const Plane& mask);
Plane reduce_plane(const Plane& plane);

// Enlarges to width x height; callers pass the size whose halving is the image's size.
RgbImage expand_rgb(const RgbImage& image, uint64_t width, uint64_t height);
// The enlarging of `coarse` to width x height a row at a time, without holding the enlarged image:
// put_row(y, pixels) for every row, rows in parallel, the values those of expand_rgb.
void expand_rows(const RgbImage& coarse, uint64_t width, uint64_t height,
                 const std::function<void(uint64_t, const Rgb*)>& put_row);
// Adds the enlarging of `coarse` to the size of `into` into it, pixel by pixel: the same sums as expand_rgb followed
// by an addition, without holding the enlarged image (12 bytes a pixel of the finer level).
void add_expanded_rgb(RgbImage& into, const RgbImage& coarse);

}  // namespace pano::blend
