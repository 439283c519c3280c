#pragma once
// Ghost removal: each photo gets a soft mask where its content differs from that of the pixel's base photo (the
// brightest one not clipped there), so that moved people, leaves or water come from one photo instead of a
// see-through blend. Differences are measured in stops on exposure-normalised, slightly blurred colours; the
// detected regions are grown and feathered.
#include <cstdint>
#include <span>
#include <vector>

#include "merge/hdr_merge.h"

namespace merge {

// The difference in stops that counts as movement; 0 for Off.
float ghost_threshold(GhostLevel level);
// Radius of the colour blur and of the masks' growth and feathering for photos of w x h.
uint64_t ghost_blur_radius(uint64_t w, uint64_t h);
uint64_t ghost_grow_radius(uint64_t w, uint64_t h);

// Running-sum box blur with the border repeated, rows then columns; constant cost per pixel whatever r.
std::vector<float> box_blur(std::span<const float> map, uint64_t w, uint64_t h, uint64_t r);
// 1 where any pixel above 0 lies within r columns and r rows, else 0.
std::vector<float> dilate_mask(std::span<const float> map, uint64_t w, uint64_t h, uint64_t r);

// The most memory ghost_masks holds for n photos of w x h: the detection's bands, one bit a pixel per photo of what
// it found, every photo's mask and the planes that grow and feather one of them.
uint64_t ghost_memory(uint64_t n, uint64_t w, uint64_t h, uint64_t band_bytes = uint64_t(192) << 20);

// One optional mask per frame (none where nothing moved); all absent for Off. gains: the normalised gains.
// The detection holds at most about `band_bytes` of blurred channels at a time (at least 64 rows of them).
std::vector<GhostMask> ghost_masks(std::span<const HdrFrame> frames, std::span<const Offset> offsets,
                                   std::span<const float> gains, GhostLevel level,
                                   uint64_t band_bytes = uint64_t(192) << 20);

}  // namespace merge
