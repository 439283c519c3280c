/*
 * Looks up the active tool's row in the registry, writes its label, then lets the row's own
 * callback draw the options.
 */
#include "tools/options_bar.h"

#include <imgui.h>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "parts/option_parts.h"
#include "tools/toolbar_table.h"
#include "host/services/tools/tools_service.h"

void tool_options_bar(feature::Context& cx) {
  const ToolId tool = cx.tools().tool();
  // The bar's items share one row, centred in the strip.
  const float row = ImGui::GetFrameHeight();
  // A 40 px strip with a 22 px row starts at 9; a strip lower than the row starts at 0 instead of
  // above its top.
  ImGui::SetCursorPosY(std::max(0.0f, (ImGui::GetWindowHeight() - row) * 0.5f));
  const feature::ToolRow* tool_row = cx.registry().tool(tool);
  if (tool != ToolId::Mixer) {
    const std::string_view label_key = tool_row ? tool_row->label_key : std::string_view();
    widgets::text(toolbar::variant_label(cx.lang(), label_key, toolbar::ANY_SHAPE), 13.0f, widgets::LIGHT, true);
    options::next(10.0f);
  }
  if (tool_row && tool_row->options) tool_row->options(cx);
  ImGui::NewLine();
}
