#pragma once
// The eyedropper buttons of the levels and curves editors and what shows under them: the hint of the armed
// eyedropper, or the message of the last pick or auto levels while its layer is active.
#include "color/mode.h"

namespace feature {
class Context;
}

namespace levelsui {

// Black, Gray and White: each arms or disarms its eyedropper; the hint then shows under the editor that armed it.
void levels_pick_row(feature::Context& cx, Mode mode, bool for_curves);
// The hint of the armed eyedropper or the last message, under the editor `for_curves` names.
void levels_armed_hint(feature::Context& cx, bool for_curves);

}  // namespace levelsui
