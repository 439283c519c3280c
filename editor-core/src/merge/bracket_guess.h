#pragma once
// Which merge a list of photos suggests, from the light each shot gathered (its exposure value, 0 when the
// shot gives none): several exposures of one scene make an HDR, photos at one exposure a panorama, and equal
// brackets of exposures in name order a panorama HDR.
#include <cstddef>
#include <span>

#include "merge/records.h"

namespace merge {

// Two exposures a quarter of a stop or more apart count as different; a missing one (0) differs from all.
bool same_exposure(float a, float b);

// Whether the exposures, in name order, split into two or more brackets of n photos each: the first bracket
// (sorted) starts above 0, spans at least a stop and holds no two equal exposures, and every further bracket
// (sorted) equals it member by member.
bool is_bracket_size(std::span<const float> exposures, size_t n);

// One exposure (or one photo): Panorama; brackets of 2 to 9 in name order: Panorama HDR; else HDR.
MergeMode guess_mode(std::span<const float> exposures);

}  // namespace merge
