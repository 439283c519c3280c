/*
 * Works out where a dragged knob goes, keeping its state in ImGuiStorage between frames. grab_knob
 * must run at the press, because dragged_knob_x reads the offset and the fine-drag flag it resets.
 */
#include "kit/knob_drag.h"

#include <algorithm>
#include <cmath>

namespace widgets {

namespace {
ImGuiID grab_key(ImGuiID id) { return id + 1; }
ImGuiID anchor_key(ImGuiID id) { return id + 2; }
ImGuiID anchored_key(ImGuiID id) { return id + 3; }
}  // namespace

void grab_knob(ImGuiStorage* st, ImGuiID id, float pointer_x, float knob_x) {
  const float off = pointer_x - knob_x;
  // A press farther than 8 from the knob stores 0, so the knob's centre jumps to the pointer.
  st->SetFloat(grab_key(id), std::fabs(off) <= 8.0f ? off : 0.0f);
  st->SetBool(anchored_key(id), false);
}

float dragged_knob_x(ImGuiStorage* st, ImGuiID id, float knob_x, float x_left, float x_right) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyShift || st->GetBool(anchored_key(id))) {
    // The first fine step starts at the knob's current place; later ones add to the stored anchor.
    float a = st->GetBool(anchored_key(id)) ? st->GetFloat(anchor_key(id)) : knob_x;
    a = std::clamp(a + io.MouseDelta.x * (io.KeyShift ? 0.1f : 1.0f), x_left, x_right);
    st->SetFloat(anchor_key(id), a);
    st->SetBool(anchored_key(id), true);
    return a;
  }
  return io.MousePos.x - st->GetFloat(grab_key(id));
}

bool grabbed_on_knob(ImGuiStorage* st, ImGuiID id) { return st->GetFloat(grab_key(id)) != 0.0f; }

}  // namespace widgets
