#pragma once
// Joins the dust repair to the decoded photo's once-computed patch list.
#include <vector>

struct DecodedRaw;
struct DustPatch;

namespace dust {

inline constexpr const char* REPAIR_FAILED_LOG = "dust: the repair could not be made; the scan is shown without it";

// The patches of a decoded scan: empty without an infrared plane of exactly w * h samples; otherwise detection
// and repair run on a thread "dust" (2 MiB stack) that is waited for. A failure there logs REPAIR_FAILED_LOG and
// gives an empty list.
std::vector<DustPatch> repair_decoded(const DecodedRaw& raw);

// Makes repair_decoded the repair every decoded photo asks for its dust patches.
void install_repair();

}  // namespace dust
