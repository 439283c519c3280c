/*
 * Draws a modal dialog as two ImGui windows, a backdrop and the dialog over it, and reports how
 * the user asked to close it. The stacking is redone on each call by raising the backdrop, then
 * the dialog, then the open pop-ups, so the order of these steps matters. Modals of one frame
 * share a ModalFrame, through which they pass on the taken Escape and the request to repaint.
 * Closing is left to the caller, who reads the response.
 */
#include "kit/modal_host.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

bool escape_pressed(FrameInput& input, bool take) {
  for (KeyEvent& e : input.events) {
    if (e.consumed || e.kind != KeyEvent::Kind::Press || e.special != SpecialKey::Escape) continue;
    // An Escape with a modifier is passed over, not consumed, and the search goes on to later
    // events.
    if (e.mods.alt || e.mods.ctrl || e.mods.shift || e.mods.command || e.mods.mac_command) continue;
    if (take) e.consumed = true;
    return true;
  }
  return false;
}

// Unlike escape_pressed this leaves the event unconsumed, so a second call in the same frame gives
// the same answer.
bool enter_pressed(const FrameInput& input) {
  for (const KeyEvent& e : input.events)
    if (!e.consumed && e.kind == KeyEvent::Kind::Press && e.key == Key::Enter) return true;
  return false;
}

ModalResponse show_modal(const char* id, const ModalStyle& style, ModalFrame& frame, FrameInput& input,
                         const std::function<void()>& content) {
  ModalResponse r;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;
  // The backdrop: the whole window, dimmed, taking every click that misses the dialog.
  const std::string backdrop = std::string("##backdrop-") + id;
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::SetNextWindowBgAlpha(0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // Without NoFocusOnAppearing the backdrop would take the keyboard focus when it first appears.
  if (ImGui::Begin(backdrop.c_str(), nullptr, fixed | ImGuiWindowFlags_NoFocusOnAppearing)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (style.backdrop_alpha > 0)
      ImGui::GetWindowDrawList()->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                                                IM_COL32(0, 0, 0, style.backdrop_alpha));
    // The dialog lies in front, so a click inside it does not count as hovering the backdrop.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) r.backdrop_clicked = true;
  }
  // ImGui needs End after Begin even when Begin returned false, and the pop count must match the
  // three pushes above.
  ImGui::End();
  ImGui::PopStyleVar(3);

  // The dialog.
  if (style.top_anchored)
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + style.top_offset), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
  else
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
  const float margin = style.framed ? style.margin : 0.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.radius);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.framed ? 1.0f : 0.0f);
  // Lets the window shrink to its content instead of stopping at the theme's minimum size.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  if (!style.framed) ImGui::SetNextWindowBgAlpha(0.0f);
  if (ImGui::Begin(id, nullptr, fixed | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
    // A window that sizes itself is hidden in the frame it appears; without input no further frame would come.
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (ImGui::IsWindowAppearing() || w->HiddenFramesCannotSkipItems > 0 || w->AutoFitFramesX > 0 ||
        w->AutoFitFramesY > 0)
      frame.repaint = true;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + style.width);
    // An empty item of the full width keeps the self-sizing window from becoming narrower than
    // `style.width` when the content is short.
    ImGui::Dummy(ImVec2(style.width, 0.0f));
    content();
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
  ImGui::PopStyleVar(4);
  // The dialog came to the front above the pop-ups it opened itself (a list, a colour picker): they go back above.
  for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
    if (p.Window) ImGui::BringWindowToDisplayFront(p.Window);

  // Escape reaches only the top-most modal, and only while no pop-up list or menu is open.
  if (style.escape_closes && !frame.escape_taken && frame.top == id && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
      escape_pressed(input, true)) {
    // One call consumes one Escape; this flag keeps a second Escape in the same frame from
    // reaching another modal.
    frame.escape_taken = true;
    r.escape = true;
  }
  return r;
}
