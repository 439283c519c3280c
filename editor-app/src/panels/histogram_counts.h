#pragma once
// The counts of the side column's histogram: 256 bins of red, green, blue and luminosity of the view, how they
// are sampled from pixels, and what the drawing makes of them (scale, clipping ends, corner colours).
#include <array>
#include <cstdint>
#include <span>

#include "raster/histogram_bins.h"

struct HistogramCounts {
  bool valid = false;  // the bins hold a histogram of the current view
  std::array<uint32_t, 256> red{}, green{}, blue{}, luma{};
};

// The four arrays of a count of 1024 bins (as the GPU kernel leaves them), marked valid.
HistogramCounts histogram_counts_of(const HistogramBins& bins);

// Counts every `step`-th pixel in each direction of width x height pixels (four floats each, rows top first);
// pixels with alpha 0 are skipped. The counts are replaced and marked valid.
void count_histogram(std::span<const float> rgba, uint64_t width, uint64_t height, uint64_t step,
                     HistogramCounts& out);

// What the drawing reads of the counts.
struct HistogramLook {
  uint32_t peak = 1;   // largest count over bins 1..254 of the four arrays, 1 when none
  uint64_t total = 1;  // sum of the luminosity bins, 1 when 0
  std::array<bool, 3> dark{}, light{};  // red, green, blue clip at the dark or light end
  // The corner triangles' colours (r, g, b); (85, 85, 85) when nothing clips at that end.
  std::array<uint8_t, 3> dark_colour{}, light_colour{};
};

HistogramLook histogram_look(const HistogramCounts& c);
