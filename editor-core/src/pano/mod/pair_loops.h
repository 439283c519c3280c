#pragma once
// The stitch's loops over photos and over pairs, in parallel on the pool the merge runs in. Registering every
// pair can take minutes, so both loops look at the stop flag before each item: once it is set the remaining
// items are skipped and the caller, which checks the flag after the loop, ends the stitch as stopped.
#include <vector>

#include "pano/features/feature.h"
#include "pano/mod/detection.h"
#include "pano/mod/registration.h"
#include "raster/job.h"

namespace pano {

// The features of every detection picture, in photo order.
std::vector<std::vector<features::PanoFeature>> detect_all_features(std::span<const DetectionImage> pictures,
                                                                    const Job& job);

// Every pair (i, j), i < j, in the order (0, 1), (0, 2) ... (1, 2) ...; the accepted ones in that order.
std::vector<PairMatch> register_all_pairs(const RegistrationContext& ctx, const Job& job);

}  // namespace pano
