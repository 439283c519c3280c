/*
 * Draws the text, then asks whether that last item is hovered.
 */
#include "features/grade/panel/qualifier_value_label.h"

#include "kit/widgets.h"

bool qualifier_value_label(std::string text) {
  widgets::text(text, 11.0f, IM_COL32(156, 156, 156, 255));
  return ImGui::IsItemHovered();
}
