#pragma once
// The white balance of the raw panel: the light presets, the eyedropper that balances on a neutral spot of the
// photo, and the automatic balance. The estimates run on the job "white balance"; its answer is applied by the
// host as one undo step.
#include <cstdint>
#include <string_view>

#include "develop/develop.h"

namespace feature {
class Context;
}

namespace rawui {

struct WbRowRequests {
  bool pick = false, automatic = false;
};

// The eyedropper toggle and the preset combo box; a preset writes the working copy, the eyedropper and Auto are
// reported.
WbRowRequests white_balance_row(uint8_t lang, bool armed, std::string_view current_key, Develop& work);

// "cmd.raw.wb.pick": arms the eyedropper on the active raw layer, or disarms it when armed.
void raw_wb_pick_start(feature::Context& cx);
// "cmd.raw.wb.auto" for the active raw layer.
void raw_wb_auto(feature::Context& cx);
// A click on the photo (image pixels) while the eyedropper is armed: consumes it and asks for the white there.
void wb_pick_on_canvas(feature::Context& cx, float x, float y);

}  // namespace rawui
