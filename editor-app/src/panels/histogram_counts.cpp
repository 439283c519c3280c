/*
 * Turns sampled pixels into four 256-bin arrays and those into what the drawing needs. Pixels are
 * binned by count_histogram_bins and unpacked by histogram_counts_of, which also unpacks a
 * finished GPU count, so both routes fill the same layout. histogram_look only reads the counts.
 */
#include "panels/histogram_counts.h"

#include <algorithm>
#include <cmath>

HistogramCounts histogram_counts_of(const HistogramBins& bins) {
  HistogramCounts out;
  out.valid = true;
  std::copy_n(bins.begin(), 256, out.red.begin());
  std::copy_n(bins.begin() + 256, 256, out.green.begin());
  std::copy_n(bins.begin() + 512, 256, out.blue.begin());
  std::copy_n(bins.begin() + 768, 256, out.luma.begin());
  return out;
}

void count_histogram(std::span<const float> rgba, uint64_t width, uint64_t height, uint64_t step,
                     HistogramCounts& out) {
  out = histogram_counts_of(count_histogram_bins(rgba, width, height, step));
}

HistogramLook histogram_look(const HistogramCounts& c) {
  HistogramLook look;
  uint32_t peak = 0;
  // The end bins stay out of the scale; draw_histogram caps a taller one at full height.
  for (const auto* a : {&c.red, &c.green, &c.blue, &c.luma})
    for (size_t i = 1; i < 255; ++i) peak = std::max(peak, (*a)[i]);
  look.peak = peak == 0 ? 1 : peak;
  uint64_t total = 0;
  for (uint32_t n : c.luma) total += n;
  look.total = total == 0 ? 1 : total;
  // In 64 bits: a bin of a few million counts times 2000 overflows 32.
  const std::array<const std::array<uint32_t, 256>*, 3> rgb = {&c.red, &c.green, &c.blue};
  for (size_t k = 0; k < 3; ++k) {
    // Over 1/2000 of the total clips: of 262144 counts, 132 do and 131 do not.
    look.dark[k] = uint64_t{(*rgb[k])[0]} * 2000 > look.total;
    look.light[k] = uint64_t{(*rgb[k])[255]} * 2000 > look.total;
  }
  auto colour = [](const std::array<bool, 3>& clips) {
    if (!clips[0] && !clips[1] && !clips[2]) return std::array<uint8_t, 3>{85, 85, 85};
    std::array<uint8_t, 3> out{};
    // Red clipping alone gives (235, 60, 60).
    for (size_t k = 0; k < 3; ++k) out[k] = clips[k] ? 235 : 60;
    return out;
  };
  look.dark_colour = colour(look.dark);
  look.light_colour = colour(look.light);
  return look;
}
