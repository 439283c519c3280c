#pragma once
// Lining up hand-held brackets: each photo becomes a pyramid of threshold bitmaps (brighter than the reference's
// middle tone or not), and its whole-pixel shift is searched from the coarsest level to the finest by counting
// the pixels where its bitmap and the reference's disagree. Rotation and sub-pixel shifts are not estimated.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "merge/hdr_merge.h"

namespace merge {

struct ThresholdLevel {
  std::vector<uint8_t> bits;  // luminance above the threshold
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> care;  // valid and clearly away from the threshold: only these are compared
};

struct ThresholdPyramid {
  std::vector<ThresholdLevel> levels;  // full size first
  std::vector<float> thresholds;
};

// gain: the frame's exposure ratio to the reference (1 for it); thresholds: none for the reference (its own
// medians), the reference's for every other frame.
ThresholdPyramid threshold_pyramid(const HdrFrame& frame, float gain, const std::optional<std::vector<float>>& thresholds);

struct BitmapCost {
  uint64_t differing = 0, compared = 0;
  double cost() const;  // differing / compared, +inf when nothing was compared
};
BitmapCost bitmap_cost(const ThresholdLevel& reference, const ThresholdLevel& frame, int32_t dx, int32_t dy);

// One offset per frame; the reference's is (0, 0). gains: raw ratios measured with every offset (0, 0). With
// `scene`, also each frame's disagreement with the reference at the offset its search found on a level of a
// quarter of the size (or the smallest there is), where noise, sub-pixel shifts and a slight turn of a
// hand-held camera no longer count; the reference's compares nothing.
std::vector<Offset> align_exposures(std::span<const HdrFrame> frames, uint64_t reference, std::span<const float> gains,
                                    std::vector<BitmapCost>* scene = nullptr);

// Whether the photos show one scene, told by that disagreement: lined up, photos of one scene disagree on few
// compared pixels, even with things moving in them; photos of two unrelated scenes on about half. False only
// when enough pixels were compared and too many of them disagree.
bool same_scene(const BitmapCost& cost);

}  // namespace merge
