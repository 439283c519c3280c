#pragma once
// The floating window of Refine Edge: every control writes straight into the `refine` settings; the buttons
// only raise the frame's flags, which the session acts on.
#include <array>
#include <cstdint>

#include "settings/settings.h"

namespace refineui {

struct WindowFlags {
  bool apply = false, cancel = false, reset = false;
};

// Draws the window at the canvas area's top right (x0, y0, x1, y1). Reset has already put the settings back
// when its flag comes out set; the strokes are the caller's.
WindowFlags draw_refine_window(uint8_t language, RefinePrefs& prefs, const std::array<float, 4>& canvas);

}  // namespace refineui
