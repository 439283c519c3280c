#pragma once
// The box filter of the processing core: the mean over a square window clipped to the image. The divisor is
// the number of samples inside the image, so borders are not darkened.
#include <cstddef>
#include <span>
#include <vector>

// Each output sample is the mean of the input over columns x - r..x + r and rows y - r..y + r cut to the
// image. Only the first w * h samples are read. Row pass then column pass, both with double running sums;
// the row means are rounded to f32 in between. An image without columns gives an empty result.
std::vector<float> box_mean_f32(std::span<const float> input, size_t w, size_t h, size_t r);
