#include "parts/tool_toggle.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "kit/commands.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"

void tool_toggle(feature::Context& cx, ToolId tool, Command command, std::string_view text,
                 std::string_view tooltip) {
  const bool selected = cx.tools().tool() == tool;
  const std::string label = std::string(text) + "##toggle-" + std::to_string(static_cast<int>(tool));
  ImGui::SetNextItemWidth(0.0f);
  const ImVec2 size = ImGui::CalcTextSize(std::string(text).c_str());
  const bool clicked = ImGui::Selectable(label.c_str(), selected, 0, size);
  if (!tooltip.empty() && ImGui::IsItemHovered()) {
    const std::string tip(tooltip);
    widgets::set_tooltip("%s", tip.c_str());
  }
  // The executor's tool change also loads the brush kept for the new tool.
  if (clicked && !selected) cx.commands().execute(cx.window(), command);
}

namespace {

// The two tools' buttons as their rows show them: the command's icon, the tool's name as the tooltip.
void pair(feature::Context& cx, ToolId a, ToolId b) {
  const uint8_t lang = cx.lang();
  for (const ToolId t : {a, b}) {
    const feature::ToolRow* row = cx.registry().tool(t);
    if (!row) continue;
    tool_toggle(cx, t, row->command, widgets::utf8(command::icon_code_point(row->command)),
                i18n::tr(lang, row->label_key));
    ImGui::SameLine();
  }
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

}  // namespace

void brush_variant_switch(feature::Context& cx) { pair(cx, ToolId::Brush, ToolId::Mixer); }

void bucket_variant_switch(feature::Context& cx) { pair(cx, ToolId::Bucket, ToolId::Gradient); }
