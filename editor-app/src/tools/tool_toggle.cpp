/*
 * Draws text toggles that switch tools by running a command, and joins two of them into a switch
 * for related tools. A toggle takes its selected state from the context's current tool and keeps
 * none of its own.
 */
#include "tools/tool_toggle.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "kit/i18n.h"
#include "kit/widgets.h"

void tool_toggle(feature::Context& cx, ToolId tool, Command command, std::string_view text,
                 std::string_view tooltip) {
  const bool selected = cx.tool() == tool;
  // Text from "##" on is not displayed but counts in the id, so toggles with equal text stay
  // distinct by tool number.
  const std::string label = std::string(text) + "##toggle-" + std::to_string(static_cast<int>(tool));
  ImGui::SetNextItemWidth(0.0f);
  // Measured without the id suffix; an explicit width also stops the selectable from filling the
  // row, leaving room for its neighbour.
  const ImVec2 size = ImGui::CalcTextSize(std::string(text).c_str());
  const bool clicked = ImGui::Selectable(label.c_str(), selected, 0, size);
  if (!tooltip.empty() && ImGui::IsItemHovered()) {
    const std::string tip(tooltip);
    ImGui::SetTooltip("%s", tip.c_str());
  }
  // The executor's tool change also loads the brush kept for the new tool.
  if (clicked && !selected) cx.execute(command);
}

namespace {
// Ends with SameLine, so whatever the caller draws next continues on this row after the separator.
void pair(feature::Context& cx, ToolId a, Command ca, uint32_t ga, const char* ka, ToolId b, Command cb, uint32_t gb,
          const char* kb) {
  const uint8_t lang = cx.lang();
  tool_toggle(cx, a, ca, widgets::utf8(ga), i18n::tr(lang, ka));
  ImGui::SameLine();
  tool_toggle(cx, b, cb, widgets::utf8(gb), i18n::tr(lang, kb));
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}
}  // namespace

void brush_variant_switch(feature::Context& cx) {
  pair(cx, ToolId::Brush, Command::ToolBrush, 0xE6F0, "tool.brush", ToolId::Mixer, Command::ToolMixer, 0xE6F2,
       "tool.mixer");
}

void bucket_variant_switch(feature::Context& cx) {
  pair(cx, ToolId::Bucket, Command::ToolBucket, 0xE392, "tool.bucket", ToolId::Gradient, Command::ToolGradient,
       0xEB42, "tool.gradient");
}
