/*
 * Draws a caption, a percent bar and a trailing gap as one ImGui group, and leaves the editing of
 * the value to bar_field, whose response is returned unchanged. The hover test has to follow
 * EndGroup, since only then is the whole group the last item.
 */
#include "kit/compact_fraction_field.h"

#include <imgui.h>

#include <string>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace widgets {

std::string_view slider_tip() { return i18n::tr(options_bar_language(), "opt.slider.tip"); }
std::string_view size_slider_tip() { return i18n::tr(options_bar_language(), "opt.slider.size.tip"); }

BarFieldResponse compact_fraction_field(std::string_view label, std::string_view tooltip, float& value) {
  const std::string id = "compact/" + std::string(label);
  ImGui::BeginGroup();
  ImGui::PushID(id.c_str());
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(HINT));
  // Both ends are passed because a string_view need not end with a zero.
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  const BarFieldResponse r =
      bar_field(label, value, BarFieldSpec{0.0f, 1.0f, false, true, 64.0f, percent_text, slider_tip()});
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::Dummy(ImVec2(10.0f, 1.0f));
  ImGui::PopID();
  ImGui::EndGroup();
  if (!tooltip.empty() && ImGui::IsItemHovered()) {
    widgets::begin_tooltip();
    ImGui::TextUnformatted(tooltip.data(), tooltip.data() + tooltip.size());
    widgets::end_tooltip();
  }
  return r;
}

}  // namespace widgets
