#pragma once
// The vote: each listed hole pixel takes a weighted mean of what the patches covering it propose (or, in the
// final vote, the proposal of the best-matching patch); returns the mean absolute change of r, g and b.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "inpaint/pyramid.h"
#include "inpaint/search.h"

namespace inpaint {

using Feature = std::array<float, FEATURES>;

// One result per listed pixel, in list order, from the features as they stand; nothing written.
std::vector<std::optional<Feature>> vote_par(const PyramidLevel& level, const Nnf& field,
                                             const std::vector<uint32_t>& pixels, const uint8_t* mask, bool final);

float vote(PyramidLevel& level, const Nnf& field, const std::vector<uint32_t>& pixels, const uint8_t* mask,
           bool final);

}  // namespace inpaint
