#pragma once
// Escape closes the list or menu open in front (a combo box's list, a context menu, a menu of the bar), as in
// every desktop program; the toolkit does it only with keyboard navigation, which the program leaves off.
#include "kit/frame_input.h"

// Closes the open popup in front when the frame has an unmodified Escape press nothing took yet, and takes
// that press so no shortcut or dialog acts on it as well. Dialogs shown as modal popups keep their own Escape.
// Runs between the toolkit's new frame and the interface's first window. Whether it closed one.
bool close_popup_on_escape(FrameInput& input);
