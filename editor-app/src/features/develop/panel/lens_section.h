#pragma once
// The lens section of the raw panel: the measured lens profile (matched from the shot or chosen in the lens
// chooser) with its amounts, the manual vignetting and distortion, and the chromatic aberration.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "develop/develop.h"
#include "develop/rawlayer.h"

struct DecodedRaw;

namespace rawui {

// Draws the section on the working copy. `search` is the chooser's search text, kept by the caller between
// frames so that the filter survives closing and opening the list.
void lens_section(uint8_t lang, Develop& work, const RawLayer& raw, const DecodedRaw* decoded, std::string& search);

// The chooser's entries for a search: (label, lens id) of each lens of the sorted list whose display name holds
// every word of the search (letter case ignored), at most `limit`; `more` tells whether others were left out.
struct LensEntry {
  std::string label;
  uint64_t id = 0;
};
std::vector<LensEntry> lens_entries(uint8_t lang, std::string_view search, size_t limit, bool& more);

// Whether every whitespace-separated word of the search occurs in the name, letter case ignored.
bool lens_name_matches(std::string_view search, std::string_view name);

}  // namespace rawui
