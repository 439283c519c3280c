#pragma once
// The refine band as a bit grid: one bit per pixel, bit x mod 64 of word y * words_per_row + x / 64.
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/raster.h"

struct BandBits {
  std::vector<uint64_t> words;
  uint64_t words_per_row = 0;

  // An all-clear grid for a w x h image.
  static BandBits zeroed(uint64_t w, uint64_t h);
  // The edge pixels of a coverage plane: strictly between 0.02 and 0.98, or on the other side of 0.5 from the
  // right or the lower neighbour. Each distinct tile is examined once; settled tiles (uniform near 0 or 1 with
  // right and lower neighbours uniform on the same side) are skipped.
  static BandBits from_coverage(const RasterU16& coverage);

  uint64_t rows() const { return words_per_row == 0 ? 0 : words.size() / words_per_row; }
  bool get(uint64_t x, uint64_t y) const;
  void set(uint64_t x, uint64_t y);

  // Whether any bit of columns [x0, x1) of rows [y0, y1) is set; the rectangle is clipped to the grid first.
  bool any_in_rect(PixelRect r) const;
  // The smallest rectangle holding every set bit; none when no bit is set.
  std::optional<PixelRect> bounds() const;
};
