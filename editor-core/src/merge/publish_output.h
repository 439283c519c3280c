#pragma once
// Publishing a merge's DNG beside its photos without replacing anything, and the temporaries a killed merge
// left there: the DNG goes through one temporary file named after the output, so a kill at the wrong moment
// leaves a whole DNG under a hidden name that no later write of that name comes to sweep (the next merge takes
// another number). The next merge into the folder removes them; only names of our own pattern whose writer no
// longer runs are touched.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/file_error.h"
#include "base/result.h"
#include "merge/records.h"

namespace merge {

// "{stem}-{kind}.dng" or "{stem}-{kind}-{n}.dng" (n from 2, no leading zero) with a kind of `output_kind`.
bool is_output_name(std::string_view name);

// Removes every temporary of a merge output left in the folder by a process that no longer runs (also a
// temporary of such a temporary); returns how many were removed.
int remove_stale_output_temporaries(const std::filesystem::path& folder);

// Sweeps the folder as above, then publishes under the chosen name, or under the next free number
// (`output_path` of the first photo) when an entry took it meanwhile. Returns the path written.
Result<std::filesystem::path> publish_output(const std::filesystem::path& chosen, MergeMode mode,
                                             const std::filesystem::path& first_photo, std::span<const uint8_t> bytes);

}  // namespace merge
