#pragma once
// Counts of red, green, blue and luminosity on 256 levels each: the bin of a value and the count over pixels
// on the processors (the GPU count gives the same bins).
#include <array>
#include <cstdint>
#include <span>

// Bins 0-255 red, 256-511 green, 512-767 blue, 768-1023 luminosity (0.2126 r + 0.7152 g + 0.0722 b).
using HistogramBins = std::array<uint32_t, 1024>;

// The nearest of 256 levels of the value cut to 0..1; NaN counts as 0.
uint32_t histogram_bin(float v);

// Counts pixel (min(i * step, width - 1), min(j * step, height - 1)) for i below ceil(width / step) and j below
// ceil(height / step), of width x height pixels of four floats each, rows top first; pixels whose alpha is not
// above 0 are skipped. Too few floats for the size give all zeros.
HistogramBins count_histogram_bins(std::span<const float> rgba, uint64_t width, uint64_t height, uint64_t step);
