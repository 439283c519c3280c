// The window's short messages: told, kept until they expire and drawn over everything above the bottom edge.
#include <imgui.h>
#include <imgui_internal.h>

#include "host/services/window/main_window.h"
#include "kit/theme.h"
#include "shell/window.h"

void MainWindow::push_toast(WindowContext& window, std::string text, bool error) {
  toast::push(toasts, window.time(), std::move(text), error);
}

// std::exchange empties pending_toasts before the loop starts, so a message is pushed once, and
// one queued meanwhile waits for the next call.
void MainWindow::show_pending_toasts(WindowContext& window) {
  for (auto& [text, error] : std::exchange(pending_toasts, {})) push_toast(window, std::move(text), error);
}

void MainWindow::draw_toasts(WindowContext& window) {
  // Expiring comes before the empty check, so the last toast's end also ends the repaint requests.
  toast::expire(toasts, window.time());
  if (toasts.empty()) return;
  window.request_repaint_after(toast::REPAINT_SECONDS);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot (0.5, 1) pins the bottom centre 44 units above the viewport's bottom edge, so more
  // toasts grow the stack upwards.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y - 44.0f), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  // These three pushes are matched by PopStyleVar(3), which runs, like End, also when Begin
  // returns false.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
  if (ImGui::Begin("##toasts", nullptr, flags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PopupBg);
    for (const Toast& t : toasts) {
      const ImVec2 text = ImGui::CalcTextSize(t.text.c_str());
      // Leaves 14 at each side and 8 above and below, matching the text offset below: a text of
      // 100 x 14 gets a 128 x 30 box.
      const ImVec2 size(text.x + 28.0f, text.y + 16.0f);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const ImVec2 q(p.x + size.x, p.y + size.y);
      dl->AddRectFilled(p, q, fill, 8.0f);
      dl->AddRect(p, q, t.error ? theme::ERROR_COLOUR : theme::grey(66), 8.0f, 0, 1.0f);
      dl->AddText(ImVec2(p.x + 14.0f, p.y + 8.0f), theme::TEXT_LIGHT, t.text.c_str());
      // Drawing through the list moves no cursor; the Dummy claims the space, so the next toast
      // lands below and the window sizes itself to fit.
      ImGui::Dummy(size);
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
}
