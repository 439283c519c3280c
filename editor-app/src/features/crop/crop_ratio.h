#pragma once
// The crop frame's ratio as the crop panel offers it: its text and its list of choices.
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace options {

// "Free", "Original", or the two numbers with " : " between them.
std::string crop_ratio_label(uint8_t lang, const CropRatio& ratio);
// The eight choices as selectable rows; a click on another one writes it into `ratio`.
void crop_ratio_list(uint8_t lang, CropRatio& ratio);
// The choices in the order of the list.
const std::vector<CropRatio>& crop_ratio_choices();

}  // namespace options
