#pragma once
// The shapes of development masks in the panel: the three new-mask buttons, and the parts section at the top of
// a mask's window (its rows, the add-part menus, the drawing hint, a radial part's feather and a brush part's
// paint and erase controls). They set the drawing state the photo's gestures read.
#include <vector>

#include "develop/develop.h"
#include "features/develop/masks/raw_mask_state.h"
#include "host/raw_picks.h"

namespace maskui {

void new_mask_buttons(uint8_t lang, feature::RawMaskState& st, feature::RawPicks& picks);

// The parts section of the selected mask's window; edits the parts in place.
void parts_section(uint8_t lang, feature::RawMaskState& st, std::vector<rawmask::Part>& parts, float longer);

}  // namespace maskui
