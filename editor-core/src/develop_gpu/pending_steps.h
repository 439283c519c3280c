#pragma once
// Steps of the pass sequence whose passes are not built yet. Each question says whether the settings need the
// step; a step that is needed fails the development with Failed and one "GPU: ... not built" line, never a silent
// pass-through. Settings that leave a step nothing to do skip it.
#include <string_view>

#include "develop/decoded_raw.h"
#include "develop/develop.h"
#include "gpu/error.h"

namespace develop_gpu {

// Whether an active mask acts through one of the local kinds.
bool masks_use(const Develop& d, std::initializer_list<size_t> kinds);

// The larger capture sigma at the development's scale when capture sharpening runs; none otherwise.
std::optional<float> capture_sigma(const Develop& d, const DecodedRaw& raw, float scale);

bool capture_sharpening_needed(const Develop& d, const DecodedRaw& raw, float scale);
bool early_noise_needed(const Develop& d, bool mono);
bool noise_and_sharpen_needed(const Develop& d);
bool fringes_needed(const Develop& d);
// The highlights and shadows applied: their controls or the masks' highlights or shadows.
bool local_apply_needed(const Develop& d);
// The map sequence's tone map (highlights and shadows) and haze analysis.
bool tone_map_needed(const Develop& d);
bool haze_needed(const Develop& d);

// Logs "GPU: {step} is not built" and gives Failed.
gpu::GpuDevelopError not_built(std::string_view step);

}  // namespace develop_gpu
