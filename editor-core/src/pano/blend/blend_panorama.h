#pragma once
// The multi-band blend of a panorama: every photo is resampled into its box, split into band-pass levels
// and weighted at each level by its blurred seam mask; the weighted levels of all photos are summed, normalised
// and added back together. Fine detail changes photo at the seam itself, coarse tone over a band that widens
// with the level. Pixels no photo covers are black.
//
// A panorama larger than one tile is blended a tile of the output at a time, so that neither the sums of the
// whole frame nor a whole photo's box are held: each tile's sums cover the tile and a margin as wide as the
// levels' filters reach, each photo is resampled only where its box meets that, and the margin is dropped. Each
// photo's hole fill below its finest levels comes from a first pass over its box that keeps only a coarse level.
// The tiles give the same pixels as one pass over the whole frame.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "pano/blend/image.h"
#include "pano/blend/seam_labels.h"
#include "pano/blend/warp_photo.h"

namespace pano::blend {

struct BlendResult {
  std::vector<Rgb> pixels;        // width x height, row-major
  std::vector<uint8_t> coverage;  // 1 where the pixel is covered
};

enum class BlendStop : uint8_t {
  Cancelled,  // the cancel flag was set before a photo
  Memory,     // the level sums or a photo's buffers cannot be had within the memory allowed
};

// The memory the blend may take; none when unknown, when only a failing allocation stops it. `tile` is the side
// of the output tiles (rounded up to whole blocks of the coarsest level); a padded frame within one tile is
// blended in one pass.
struct BlendMemory {
  uint64_t allowed = UINT64_MAX;
  uint64_t tile = 4096;
};

// How far in from a tile's edge its blended pixels could differ from the whole frame's: the margin each tile's
// sums and resampled photos reach beyond it, in level-0 pixels, a multiple of 2^levels.
uint64_t tile_margin(uint64_t levels);
// The tile side a BlendMemory's `tile` gives at `levels` levels.
uint64_t tile_side(uint64_t tile, uint64_t levels);
// The sums held at once for a padded frame: the largest tile's with its margin, or the whole frame's when it
// fits in one tile.
uint64_t tile_sum_bytes(uint64_t padded_width, uint64_t padded_height, uint64_t levels, uint64_t tile);

// Blends the photos into a width x height panorama with `levels` band-pass levels (1 to 7) and the owners of
// `labels`. The cancel flag is looked at once before each photo (in tiles: before each photo of the first pass
// and of every tile). The inputs are only read; photos whose pixel list is shorter than their size, whose border
// cannot be placed, whose box is empty or that own no cell are left out.
Result<BlendResult, BlendStop> blend_panorama(const PanoFrame& frame, std::span<const WarpPhoto> photos, double f,
                                              uint64_t width, uint64_t height, uint64_t levels,
                                              const SeamLabels& labels, const std::atomic<uint32_t>& cancel,
                                              BlendMemory memory = {});

}  // namespace pano::blend
