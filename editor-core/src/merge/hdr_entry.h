#pragma once
// The HDR merge from the photos' file contents to the DNG bytes: every photo decoded and brought to its white,
// checked (calibrated, one camera, one size), merged by exposure, then written as a DNG described from the
// reference photo. Runs inside the merge's own pool; writes no file.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "merge/dng_output.h"
#include "merge/hdr_merge.h"
#include "merge/records.h"

namespace merge {

// Bytes the pixels of an HDR merge of n photos of w x h hold at their peak: the frames (12 bytes a pixel each),
// the output (12), with ghost removal three float maps and a byte map per photo (13) with at most a mask each
// (4) and the shared base map (2), with alignment two byte pyramids (at most 2 x 2 x 4 / 3 bytes a pixel).
uint64_t hdr_pixel_memory(uint64_t n, uint64_t w, uint64_t h, bool align, GhostLevel ghost);

// The memory a merge may plan for: the machine's physical memory (none when it is not known).
std::optional<uint64_t> merge_memory_limit();
namespace testing {
// Test seam: the memory the merge assumes the machine has; none goes back to the real amount.
void assume_memory(std::optional<uint64_t> bytes);
}  // namespace testing

MergeResult<std::vector<uint8_t>> merge_hdr(std::span<const std::vector<uint8_t>> photos, bool align, GhostLevel ghost,
                                            MergeProgress& progress, const DngSteps& steps);

}  // namespace merge
