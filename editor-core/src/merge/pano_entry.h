#pragma once
// The panorama merge from the photos' file contents to the DNG bytes: brackets recognised by exposure (panorama
// HDR), every photo decoded, lens-corrected, brought to its white and held as half floats, each bracket merged
// by exposure, the positions stitched, and the panorama written as a DNG described from the first photo. Runs
// inside the merge's own pool; writes no file.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "merge/dng_output.h"
#include "merge/hdr_merge.h"
#include "merge/records.h"

namespace merge {

// What `brackets` says: no brackets (every photo is one position), else a panorama HDR whose brackets are merged
// with alignment or without.
inline constexpr uint8_t NO_BRACKETS = 2;

// The exposures of run b (photos b k .. b k + k - 1), sorted ascending.
std::vector<float> bracket_exposures(std::span<const float> exposures, size_t k, size_t b);

// The bracket size of a panorama HDR: the first k from 2 to min(n, 9) that splits the exposures into equal
// brackets; none when no k does.
std::optional<size_t> find_bracket_size(std::span<const float> exposures);

// The focal length in pixels of a width x height photo of a camera with the given crop factor at focal_mm; none
// unless both are above 0.
std::optional<double> focal_in_pixels(uint64_t width, uint64_t height, float crop, float focal_mm);

// A photo's float pixels as half floats (round to nearest even), in parallel.
PanoPhoto to_half_rgb(std::span<const Rgb> pixels, uint64_t width, uint64_t height, float white);

struct PanoOptions {
  uint8_t brackets = NO_BRACKETS;  // 0 or 1: panorama HDR, the brackets' align flag
  GhostLevel ghost = GhostLevel::Medium;  // the brackets' ghost removal
  bool crop = true;
  PanoProjection projection = PanoProjection::Spherical;
};

MergeResult<std::vector<uint8_t>> merge_panorama(std::span<const std::vector<uint8_t>> photos,
                                                 const PanoOptions& options, MergeProgress& progress,
                                                 const DngSteps& steps);

}  // namespace merge
