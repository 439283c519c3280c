/*
 * Draws option rows straight into the current ImGui window. The action bar needs two passes,
 * because a right-aligned row can only be placed once its full width is known: the first measures
 * the buttons, the second draws them with the stored widths.
 */
#include "parts/option_rows.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace options {

void option_readout(std::string_view caption, std::string value) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(widgets::HINT));
  ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(widgets::LIGHT));
  ImGui::TextUnformatted(value.c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine(0.0f, 8.0f);
}

int action_bar(const std::vector<ActionButton>& buttons, float height) {
  const ImGuiStyle& style = ImGui::GetStyle();
  std::vector<float> widths;
  float total = 0.0f;
  for (const ActionButton& b : buttons) {
    // A disabled accent button is drawn as a plain one, so it must be measured with the plain font
    // too.
    const bool accent = b.accent && b.enabled;
    ImFont* f = accent ? widgets::font(13.0f, true) : ImGui::GetFont();
    const float size = accent ? 13.0f : ImGui::GetFontSize();
    const float w = f->CalcTextSizeA(size, FLT_MAX, 0.0f, b.text.c_str()).x + style.FramePadding.x * 2;
    widths.push_back(w);
    // Spacing is counted between buttons only: three of 80 px with 8 px spacing make 256 px.
    total += w + (widths.size() > 1 ? style.ItemSpacing.x : 0.0f);
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float y = ImGui::GetWindowPos().y + std::max(0.0f, (height - ImGui::GetFrameHeight()) * 0.5f);
  // With the right edge at 1000 and a total of 256 the row starts at 744. When there is too little
  // room it starts at the cursor and runs past the right edge.
  float x = std::max(start.x, right - total);
  int clicked = -1;
  // Drawn left to right from the last button, so the first one ends at the right edge.
  for (size_t k = buttons.size(); k-- > 0;) {
    const ActionButton& b = buttons[k];
    ImGui::SetCursorScreenPos({x, y});
    // The index keeps the ids of buttons with equal text apart.
    ImGui::PushID(int(k));
    bool hit = false;
    if (b.accent && b.enabled) {
      hit = widgets::primary_button(b.text);
    } else {
      ImGui::BeginDisabled(!b.enabled);
      hit = ImGui::Button(b.text.c_str());
      ImGui::EndDisabled();
    }
    ImGui::PopID();
    // This is the index in the caller's list, not the position on screen.
    if (hit && b.enabled) clicked = int(k);
    x += widths[k] + style.ItemSpacing.x;
  }
  return clicked;
}

}  // namespace options
