#include "tools/options_bar.h"

#include <imgui.h>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "tools/option_parts.h"
#include "tools/toolbar_table.h"

void tool_options_bar(feature::Context& cx) {
  const ToolId tool = cx.tool();
  // The bar's items share one row, centred in the strip.
  const float row = ImGui::GetFrameHeight();
  ImGui::SetCursorPosY(std::max(0.0f, (ImGui::GetWindowHeight() - row) * 0.5f));
  if (tool != ToolId::Mixer) {
    widgets::text(toolbar::variant_label(cx.lang(), tool, toolbar::ANY_SHAPE), 13.0f, widgets::LIGHT, true);
    options::next(10.0f);
  }
  switch (tool) {
    case ToolId::Move: move_group(cx); break;
    case ToolId::Marquee:
    case ToolId::Lasso:
    case ToolId::PolyLasso:
    case ToolId::MagLasso: selection_group(cx); break;
    case ToolId::QuickSelect:
    case ToolId::MagicWand: quick_group(cx); break;
    case ToolId::Pen: pen_group(cx); break;
    case ToolId::Crop:
    case ToolId::Liquify: break;  // their options have strips of their own
    case ToolId::Brush:
    case ToolId::Eraser:
    case ToolId::Clone: brush_group(cx); break;
    case ToolId::Mixer: mixer_group(cx); break;
    case ToolId::Dodge:
    case ToolId::Burn: tone_group(cx); break;
    case ToolId::Heal:
    case ToolId::Patch:
    case ToolId::Remove: healing_group(cx); break;
    case ToolId::Bucket: bucket_group(cx); break;
    case ToolId::Gradient: gradient_group(cx); break;
    case ToolId::Eyedropper: eyedropper_group(cx); break;
    case ToolId::Hand: hand_group(cx); break;
    case ToolId::Zoom: zoom_group(cx); break;
  }
  ImGui::NewLine();
}
