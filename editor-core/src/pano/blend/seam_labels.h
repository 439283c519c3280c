#pragma once
// Which photo owns each 4 x 4 block of the panorama: the one that sees the block's centre most centrally. The
// blend gives a photo full weight on its own blocks at the finest level only, so the owners place the seams.
#include <cstdint>
#include <span>
#include <vector>

#include "pano/blend/warp_photo.h"

namespace pano::blend {

// Photo positions are held in 16 bits so that a panorama of more than 255 photos keeps every owner apart from
// "no owner"; a position of NO_OWNER or above never owns a cell.
inline constexpr uint16_t NO_OWNER = 0xFFFF;
inline constexpr uint64_t SEAM_CELL = 4;

struct SeamLabels {
  uint64_t across = 0, down = 0;  // ceil(W / 4), ceil(H / 4)
  std::vector<uint16_t> owners;   // across x down, row-major

  // The owner of panorama pixel (x, y).
  uint16_t at_pixel(uint64_t x, uint64_t y) const { return owners[(y / SEAM_CELL) * across + x / SEAM_CELL]; }
};

// The owner of cell `cell` (row-major in a grid `across` cells wide); cells reaching past the panorama's right or
// bottom edge are evaluated at their centre all the same. Earlier photos keep ties.
uint16_t best_photo_at(uint64_t cell, uint64_t across, const PanoFrame& frame, std::span<const WarpPhoto> photos,
                       double f);

// The owners of a width x height panorama (width at least 1), cells in parallel.
SeamLabels seam_labels(const PanoFrame& frame, std::span<const WarpPhoto> photos, double f, uint64_t width,
                       uint64_t height);

}  // namespace pano::blend
