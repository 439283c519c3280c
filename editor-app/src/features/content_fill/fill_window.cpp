/*
 * Draws the fill's side window and reports which buttons were pressed, leaving the caller to act
 * on them. Sample choice, output choice and brush size are written straight into the caller's
 * settings through references. The status and the button flags go the other way around: the status
 * is only shown, and the flags are made anew on each draw.
 */
#include "features/content_fill/fill_window.h"

#include <imgui.h>

#include <cmath>
#include <string>

#include "features/content_fill/fill_preview.h"
#include "kit/fill_rows.h"
#include "kit/i18n.h"
#include "kit/theme.h"
#include "parts/side_window.h"
#include "kit/widgets.h"

namespace fillui {

namespace {

constexpr float CONTENT_WIDTH = sidewindow::CONTENT_WIDTH;

void wrapped_hint(uint8_t lang, const char* key) {
  // The wrap position is counted from the window's left edge, so the cursor's x is added to get a
  // column of CONTENT_WIDTH.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CONTENT_WIDTH);
  widgets::hint_label(i18n::tr(lang, key));
  ImGui::PopTextWrapPos();
}

void fill_output_row(uint8_t lang, ContentFillPrefs& p) {
  widgets::text(i18n::tr(lang, "fill.output"), 13.0f, theme::TEXT_HINT);
  ImGui::SameLine();
  // ImGui does not show what follows ##; it only keeps the item's identity apart from others with
  // the same label. Both choices show one bool, so exactly one is lit, and clicking the lit one
  // changes nothing.
  if (ImGui::Selectable((std::string(i18n::tr(lang, "fill.output.new")) + "##fill-new").c_str(), p.new_layer, 0,
                        {0.0f, 0.0f}))
    p.new_layer = true;
  ImGui::SameLine();
  if (ImGui::Selectable((std::string(i18n::tr(lang, "fill.output.current")) + "##fill-current").c_str(), !p.new_layer,
                        0, {0.0f, 0.0f}))
    p.new_layer = false;
}

WindowFlags fill_buttons_row(uint8_t lang) {
  WindowFlags f;
  // Each flag is true only in the frame in which its button is pressed.
  f.apply = widgets::primary_button(i18n::tr(lang, "refine.apply"));
  ImGui::SameLine();
  f.cancel = ImGui::Button(std::string(i18n::tr(lang, "cancel")).c_str());
  ImGui::SameLine();
  f.reset = ImGui::Button((std::string(i18n::tr(lang, "refine.reset")) + "##fill-reset").c_str());
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "fill.reset.tip")).c_str());
  return f;
}

WindowFlags fill_dialog_body(uint8_t lang, ContentFillPrefs& p, float& brush_size, std::optional<uint8_t> status) {
  widgets::text(i18n::tr(lang, "h.content.fill"), 14.0f, theme::TEXT_LIGHT, true);
  ImGui::Dummy({0.0f, 4.0f});
  wrapped_hint(lang, "fill.hint");
  ImGui::Dummy({0.0f, 8.0f});
  widgets::fill_sample_row(lang, p.all_layers);
  fill_output_row(lang, p);
  ImGui::Dummy({0.0f, 4.0f});
  // The row edits a copy, so a value that is not finite never reaches the stored brush size.
  float size = brush_size;
  if (widgets::fill_size_row(lang, size) && std::isfinite(size)) brush_size = size;
  wrapped_hint(lang, "refine.brush.hint");
  if (status) {
    ImGui::Dummy({0.0f, 4.0f});
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CONTENT_WIDTH);
    // The colour and the wrap position are both pushed for this one text and must both be popped
    // before the buttons are drawn.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(theme::ACCENT));
    ImGui::TextUnformatted(std::string(i18n::tr(lang, status_key(*status))).c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
  ImGui::Dummy({0.0f, 10.0f});
  return fill_buttons_row(lang);
}

}  // namespace

WindowFlags draw_fill_window(uint8_t lang, ContentFillPrefs& prefs, float& brush_size, std::optional<uint8_t> status,
                             const std::array<float, 4>& canvas) {
  return sidewindow::draw("content-fill", canvas, [&] { return fill_dialog_body(lang, prefs, brush_size, status); });
}

}  // namespace fillui
