/*
 * Draws rows made of a hint-coloured caption and a control beside it; each control writes straight
 * into the caller's variable and the row returns whether it did so this frame.
 */
#include "kit/fill_rows.h"

#include <imgui.h>

#include <string>

#include "kit/bar_field.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

namespace widgets {

namespace {
void caption(uint8_t lang, const char* key) {
  ImGui::AlignTextToFramePadding();
  const std::string_view s = i18n::tr(lang, key);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(HINT));
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopStyleColor();
  // Leaves the cursor on this line, so the caller's next widget lands beside the caption.
  ImGui::SameLine();
}
}  // namespace

bool fill_sample_row(uint8_t lang, bool& all_layers) {
  caption(lang, "clone.sample");
  bool changed = false;
  // RadioButton returns true on any click, so a click on the choice already active is filtered out
  // and not reported as a change.
  if (ImGui::RadioButton(i18n::tr(lang, "clone.sample.layer").data(), !all_layers) && all_layers) {
    all_layers = false;
    changed = true;
  }
  ImGui::SameLine();
  if (ImGui::RadioButton(i18n::tr(lang, "clone.sample.all").data(), all_layers) && !all_layers) {
    all_layers = true;
    changed = true;
  }
  return changed;
}

bool fill_size_row(uint8_t lang, float& size) {
  caption(lang, "opt.size");
  ImGui::SetNextItemWidth(120.0f);
  const bool changed =
      ImGui::SliderFloat("##fill-size", &size, 1.0f, 2500.0f, "", ImGuiSliderFlags_Logarithmic);
  ImGui::SameLine();
  text(size_text(size), 12.0f, LIGHT);
  return changed;
}

}  // namespace widgets
