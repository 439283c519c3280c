/*
 * Turns a mask and a drag into a heal. The mask's bounding box is moved to where the healing
 * lands, widened by a margin and clipped to the image; the mask samples then become weights over
 * that rectangle, and heal_from_offset does the pixel work with an offset pointing at the source.
 */
#include "heal/patch.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "heal/heal.h"

MaskBox patch_mask_bounds(const RasterU16& mask) {
  constexpr int64_t BIG = std::numeric_limits<int64_t>::max(), SMALL = std::numeric_limits<int64_t>::min();
  const uint64_t nt = mask.tiles_x * mask.tiles_y;
  std::vector<MaskBox> boxes = pool::map_collect(static_cast<size_t>(nt), [&](size_t t) {
    MaskBox b{BIG, BIG, SMALL, SMALL};
    const uint64_t tx = t % mask.tiles_x, ty = t / mask.tiles_x;
    const uint64_t x0 = tx << TILE_SHIFT, y0 = ty << TILE_SHIFT;
    const uint64_t x1 = std::min(mask.width, x0 + TILE_SIDE), y1 = std::min(mask.height, y0 + TILE_SIDE);
    const uint16_t* s = mask.tiles[t].data();
    // The threshold agrees with heal_from_offset: 66 / 65535 is about 0.00101, just above its
    // 0.001 weight limit, while 65 / 65535 falls just below it.
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x)
        if (s[RasterU16::element_index(x, y)] > 65) {
          b.x0 = std::min(b.x0, static_cast<int64_t>(x));
          b.y0 = std::min(b.y0, static_cast<int64_t>(y));
          // The far sides are exclusive, so a lone sample at x = 7 gives x0 = 7 and x1 = 8.
          b.x1 = std::max(b.x1, static_cast<int64_t>(x) + 1);
          b.y1 = std::max(b.y1, static_cast<int64_t>(y) + 1);
        }
    return b;
  });
  // Each tile fills its own box, so the parallel tasks share nothing. A tile without samples stays
  // inverted and drops out of this min and max merge.
  MaskBox all{BIG, BIG, SMALL, SMALL};
  for (const MaskBox& b : boxes) {
    all.x0 = std::min(all.x0, b.x0);
    all.y0 = std::min(all.y0, b.y0);
    all.x1 = std::max(all.x1, b.x1);
    all.y1 = std::max(all.y1, b.y1);
  }
  return all;
}

std::optional<PixelRect> patch_apply(RasterRgba16& target, const RasterRgba16& image, const RasterU16& mask,
                                     int64_t dx, int64_t dy, bool destination, bool composite_over) {
  if (dx == 0 && dy == 0) return std::nullopt;
  if (image.width < 3 || image.height < 3) return std::nullopt;
  if (!mask.same_size(image)) return std::nullopt;
  // Beyond twice the image a longer drag changes nothing (sources clamp to the edge, a moved area is off the
  // image either way); bounding it keeps the sums below in range.
  const int64_t iw = static_cast<int64_t>(image.width), ih = static_cast<int64_t>(image.height);
  if (iw > (INT64_MAX >> 2) || ih > (INT64_MAX >> 2)) return std::nullopt;
  dx = std::clamp(dx, -2 * iw, 2 * iw);
  dy = std::clamp(dy, -2 * ih, 2 * ih);
  // With dx = 40 in destination mode, mask column 100 heals column 140 and the offset -40 reads
  // column 100. In source mode column 100 is healed in place from column 140.
  const int64_t sx = destination ? dx : 0, sy = destination ? dy : 0;
  const SourceOffset source = destination ? SourceOffset{-dx, -dy} : SourceOffset{dx, dy};
  const MaskBox box = patch_mask_bounds(mask);
  // Must come before the sums below: an empty box holds the int64_t extremes, and adding to them
  // would overflow.
  if (box.x0 >= box.x1) return std::nullopt;
  // The margin of 2 gives the membrane cells outside the area to take border differences from; at
  // an image edge it is clipped away.
  const int64_t x0 = std::clamp<int64_t>(box.x0 + sx - 2, 0, iw), y0 = std::clamp<int64_t>(box.y0 + sy - 2, 0, ih);
  const int64_t x1 = std::clamp<int64_t>(box.x1 + sx + 2, 0, iw), y1 = std::clamp<int64_t>(box.y1 + sy + 2, 0, ih);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  const PixelRect rect{static_cast<uint64_t>(x0), static_cast<uint64_t>(y0), static_cast<uint64_t>(x1),
                       static_cast<uint64_t>(y1)};
  const uint64_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  std::vector<float> weights(w * h, 0.0f);
  pool::parallel_for(static_cast<size_t>(h), [&](size_t row) {
    for (uint64_t i = 0; i < w; ++i) {
      const int64_t mx = x0 + static_cast<int64_t>(i) - sx, my = y0 + static_cast<int64_t>(row) - sy;
      // A cell whose mask position falls off the mask keeps weight 0 and is not healed.
      if (mx < 0 || my < 0 || mx >= iw || my >= ih) continue;
      weights[row * w + i] = static_cast<float>(mask.pixel_at(static_cast<uint64_t>(mx), static_cast<uint64_t>(my))) / 65535.0f;
    }
  });
  // A drag can push the masked part off the image while the margin still touches it, leaving
  // nothing to heal.
  if (std::none_of(weights.begin(), weights.end(), [](float v) { return v > 0.001f; })) return std::nullopt;
  if (!heal_from_offset(target, image, rect, weights, source, composite_over)) return std::nullopt;
  return rect;
}
