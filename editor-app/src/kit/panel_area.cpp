/*
 * Reads and restacks ImGui's current window, so both calls belong between its Begin and End.
 */
#include "kit/panel_area.h"

ImRect panel_area() {
  const ImVec2 p = ImGui::GetWindowPos();
  const ImVec2 lo = ImGui::GetWindowContentRegionMin();
  const ImVec2 hi = ImGui::GetWindowContentRegionMax();
  return ImRect(ImVec2(p.x + lo.x, p.y + lo.y), ImVec2(p.x + hi.x, p.y + hi.y));
}

void keep_over_panel(const char* name) {
  ImGuiWindow* panel = ImGui::GetCurrentWindow();
  ImGuiWindow* own = ImGui::FindWindowByName(name);
  // Moves the panel, not the named window, which is null before its first Begin.
  if (panel && own && own != panel) ImGui::BringWindowToDisplayBehind(panel, own);
}
