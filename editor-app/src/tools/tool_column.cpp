/*
 * Lays out the panel in two child windows: the tool buttons over the available area, then the
 * colour block placed from the panel's bottom edge. The swatches edit the tool service's colours
 * in place, and both get the frame's input so that Escape can close their pickers.
 */
#include "tools/tool_column.h"

#include <imgui.h>

#include "kit/i18n.h"
#include "shell/window.h"
#include "tools/colour_swatches.h"
#include "tools/toolbar.h"
#include "host/services/tools/tools_service.h"

void tool_column(feature::Context& cx) {
  // The panel's whole area, margins included.
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                 ImGuiWindowFlags_NoBackground;
  if (ImGui::BeginChild("##tool-buttons", ImGui::GetContentRegionAvail(), false, flags))
    toolbar::toolbar(cx, size.y);
  // EndChild must be called whatever BeginChild returned, so it stands outside the condition.
  ImGui::EndChild();
  const float cx_mid = pos.x + size.x * 0.5f, cy = pos.y + size.y - 56.0f;
  // Centres the 44 px block. In a panel ending at y = 800, cy is 744, so the block runs from 694
  // to 794.
  ImGui::SetCursorScreenPos(ImVec2(cx_mid - 22.0f, cy - 50.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::BeginChild("##colours", ImVec2(44, 100), false, flags)) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    const uint8_t lang = cx.lang();
    // Centres the 28 px swatch in the 44 px block: (44 - 28) / 2 = 8.
    ImGui::SetCursorPosX(8.0f);
    color_swatch_button("main-colour", cx.tools().main_colour(), i18n::tr(lang, "colors.main"), &cx.window().input());
    ImGui::SetCursorPosX(8.0f);
    color_swatch_button("secondary-colour", cx.tools().secondary_colour(), i18n::tr(lang, "colors.secondary"),
                        &cx.window().input());
    ImGui::SetCursorPosX(0.0f);
    color_swap_row(cx);
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}
