#pragma once
// The knob of a value track under a drag, shared by the options bar's field and the side panels' slider. Each
// control keeps three state slots after its id: where on the knob it was grabbed, the fine-drag anchor, and
// whether a fine drag runs.
#include <imgui.h>

namespace widgets {

// At a press: remembers how far from the knob the pointer grabbed it (0 when off the knob) and ends any fine drag.
void grab_knob(ImGuiStorage* st, ImGuiID id, float pointer_x, float knob_x);
// The knob's x during a drag: it follows the pointer from where it was grabbed or, with Shift (and for the rest
// of a drag once Shift was used), moves a tenth of the pointer's motion from where it was; kept on the track.
float dragged_knob_x(ImGuiStorage* st, ImGuiID id, float knob_x, float x_left, float x_right);
// Whether the press grabbed the knob itself (a press on the knob, not yet moved, keeps the value).
bool grabbed_on_knob(ImGuiStorage* st, ImGuiID id);

}  // namespace widgets
