/*
 * Heals a rectangle in one pass: it marks the cells whose weight counts, records image minus
 * source in the cells around them, lets the membrane carry those differences inward, then writes
 * source plus difference into the target. Every refusal comes before the tile write, so a refused
 * call leaves the target untouched.
 */
#include "heal/heal.h"

#include <cmath>
#include <vector>

uint64_t next_border_cell(std::span<const uint8_t> flags, uint64_t w, uint64_t h, uint64_t from, uint64_t end) {
  end = std::min(end, std::min<uint64_t>(flags.size(), w * h));
  for (uint64_t k = from; k < end; ++k) {
    // The grid's own edge does not count as a clear neighbour, so a fully set grid has no border
    // cells.
    if (!flags[k]) continue;
    const uint64_t x = k % w, y = k / w;
    if ((x > 0 && !flags[k - 1]) || (x + 1 < w && !flags[k + 1]) || (y > 0 && !flags[k - w]) ||
        (y + 1 < h && !flags[k + w]))
      return k;
  }
  return end;
}

Result<void, Refusal> heal_from_offset(RasterRgba16& target, const RasterRgba16& image, PixelRect rect,
                                       std::span<const float> weights, std::optional<SourceOffset> offset,
                                       bool composite_over) {
  if (rect.empty()) return {};
  if (rect.x1 > image.width || rect.y1 > image.height) return fail(Refusal{"heal rectangle outside the image"});
  const uint64_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  if (weights.size() < w * h) return fail(Refusal{"fewer weights than heal cells"});
  std::vector<uint8_t> inside(w * h);
  for (uint64_t k = 0; k < w * h; ++k) {
    if (std::isinf(weights[k])) return fail(Refusal{"heal weight is infinite"});
    inside[k] = weights[k] > 0.001f ? 1 : 0;  // NaN is outside
  }
  std::vector<Cell3> values(w * h, Cell3{0, 0, 0});
  heal_border_values(image, rect, inside, offset, values);
  std::vector<uint8_t> fixed(w * h);
  bool any_fixed = false;
  for (uint64_t k = 0; k < w * h; ++k) {
    fixed[k] = inside[k] ? 0 : 1;
    any_fixed |= fixed[k] != 0;
  }
  // When the whole rectangle is inside, no cell holds a difference to spread; the values stay 0
  // and the source goes in unadjusted.
  if (any_fixed) {
    auto solved = solve_membrane(values, fixed, w, h);
    if (!solved) return fail(std::move(solved.error()));
  }
  heal_apply_tiles(target, image, rect, weights, inside, values, offset, composite_over);
  return {};
}
