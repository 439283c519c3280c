#include "panels/popup_escape.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "kit/modal_host.h"

bool close_popup_on_escape(FrameInput& input) {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || g->OpenPopupStack.Size == 0) return false;
  const ImGuiPopupData& front = g->OpenPopupStack.back();
  // A modal popup is a dialog: its own buttons and keys decide how it ends.
  if (front.Window && (front.Window->Flags & ImGuiWindowFlags_Modal)) return false;
  if (!escape_pressed(input, true)) return false;
  // The focus goes back to the window under the list, so a field there keeps the keyboard.
  ImGui::ClosePopupToLevel(g->OpenPopupStack.Size - 1, true);
  return true;
}
