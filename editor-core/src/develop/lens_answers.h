#pragma once
// Two questions the drivers ask about a photo's lens correction before developing, answered once and kept in a
// small process-wide cache: whether it changes the image at all, and how far it can move a pixel (the lens part
// of a band's margin), measured by correcting three small test frames on the GPU.
#include <cstdint>
#include <functional>
#include <vector>

#include "develop/decoded_raw.h"
#include "develop/lens_geometry.h"
#include "gpu/error.h"

namespace lens {

inline constexpr size_t ANSWERS_KEPT = 8;

bool lens_changes_image(const ShotInfo& shot, const Develop& develop, const CaFit& measured, uint64_t width,
                        uint64_t height);

// Corrects w x h RGB rows with a geometry (the GPU lens step).
using CorrectFrame = std::function<gpu::Result<std::vector<Rgb>>(const std::vector<Rgb>& rows, uint64_t w,
                                                                 uint64_t h, const Geometry& geometry)>;
// Pixels the correction can move a pixel by in a width x height frame; a failed correction is passed on and
// nothing is kept.
gpu::Result<uint64_t> lens_reach(const ShotInfo& shot, const Develop& develop, const CaFit& measured, uint64_t width,
                                 uint64_t height, const CorrectFrame& correct);

// The test frame's size for a frame: at most 512 on its longer side, at least 8 a side.
std::pair<uint64_t, uint64_t> reach_test_size(uint64_t width, uint64_t height);
size_t lens_answer_count();
void clear_lens_answers();

}  // namespace lens
