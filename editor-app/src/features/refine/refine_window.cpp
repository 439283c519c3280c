/*
 * Lays out the Refine Edge controls with ImGui, which is immediate mode, so the rows are rebuilt
 * on every call and the settings struct carries the state from one call to the next.
 * draw_refine_window hands refine_dialog_body to the side window helper; the body submits the rows
 * from top to bottom and returns the button row's flags. The order of the rows matters: the
 * decontaminate checkbox runs before the output row, so ticking it forces the output in the same
 * pass. The button row comes last, so a reset replaces what the rows above have just written.
 */
#include "features/refine/refine_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "features/refine/refine_logic.h"
#include "kit/i18n.h"
#include "kit/theme.h"
#include "parts/side_window.h"
#include "kit/widgets.h"

namespace refineui {

namespace {

constexpr float CONTENT_WIDTH = sidewindow::CONTENT_WIDTH;
constexpr float CAPTION_WIDTH = 96.0f;
constexpr float SLIDER_WIDTH = 112.0f;

// A null key means no tooltip, as for the amount slider. The hover test looks at the last item
// submitted, so the call has to follow its widget directly.
void tooltip(uint8_t lang, const char* key) {
  if (key && ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, key)).c_str());
}

// A caption in grey with its tooltip, 96 px wide.
void slider_caption(uint8_t lang, const char* key, const char* tip) {
  // The position is taken before the caption is drawn, so the slider starts at a fixed offset
  // whatever the length of the translated text: a caption at x = 20 puts its slider at x = 116.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  widgets::text(i18n::tr(lang, key), 13.0f, theme::TEXT_HINT);
  tooltip(lang, tip);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos({at.x + CAPTION_WIDTH, at.y});
}

// A caption, a linear slider without its own value text, and the value text.
void labelled_slider(uint8_t lang, const char* key, const char* tip, float& value, float lo, float hi,
                     const std::string& value_text) {
  slider_caption(lang, key, tip);
  ImGui::SetNextItemWidth(SLIDER_WIDTH);
  // The slider works on a copy, so a number typed into it reaches the settings only when finite
  // and within range. With a radius range of 1 to 250, an entry of 300 is stored as 250.
  float v = value;
  if (ImGui::SliderFloat((std::string("##") + key).c_str(), &v, lo, hi, "") && std::isfinite(v))
    value = std::clamp(v, lo, hi);
  // The caller formatted this text before the slider ran, so a change made in this frame appears
  // in it on the next one.
  ImGui::SameLine();
  widgets::text(value_text, 12.0f, theme::TEXT_LIGHT);
}

void check(uint8_t lang, const char* key, const char* tip, bool& value) {
  // The part after "##" is not displayed but counts for the ImGui id, which keeps two checkboxes
  // apart even if their translations read the same.
  ImGui::Checkbox((std::string(i18n::tr(lang, key)) + "##" + key).c_str(), &value);
  tooltip(lang, tip);
}

// The index is the enum's numeric value, both when showing the current entry and when storing a
// chosen one, so the order here must follow RefineView. OUTPUT_KEYS is tied to RefineOutput in the
// same way.
constexpr const char* VIEW_KEYS[4] = {"refine.view.overlay", "refine.view.black", "refine.view.white",
                                      "refine.view.mask"};
constexpr const char* OUTPUT_KEYS[3] = {"refine.out.selection", "refine.out.mask", "refine.out.layer"};

void refine_view_row(uint8_t lang, RefinePrefs& p) {
  widgets::text(i18n::tr(lang, "refine.view"), 13.0f, theme::TEXT_HINT);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(140.0f);
  // A value above the last entry would index past the array; it is shown as the mask view instead,
  // and the setting itself stays as it is until an entry is chosen.
  const int current = std::min<int>(static_cast<int>(p.view), 3);
  if (ImGui::BeginCombo("##refine-view", std::string(i18n::tr(lang, VIEW_KEYS[current])).c_str())) {
    for (int i = 0; i < 4; ++i)
      if (ImGui::Selectable(std::string(i18n::tr(lang, VIEW_KEYS[i])).c_str(), i == current))
        p.view = static_cast<RefineView>(i);
    ImGui::EndCombo();
  }
}

void refine_output_row(uint8_t lang, RefinePrefs& p) {
  widgets::text(i18n::tr(lang, "refine.output"), 13.0f, theme::TEXT_HINT);
  ImGui::SameLine();
  // Decontaminated colours only go to a new layer.
  if (p.decontaminate) p.output = RefineOutput::NewLayerWithMask;
  ImGui::SetNextItemWidth(theme::COMBO_WIDTH);
  // The combo stays visible but greyed out while the output is forced. The forced value is written
  // into the settings, so unticking decontaminate leaves the new layer selected and does not bring
  // back an earlier choice.
  ImGui::BeginDisabled(p.decontaminate);
  const int current = std::min<int>(static_cast<int>(p.output), 2);
  if (ImGui::BeginCombo("##refine-output", std::string(i18n::tr(lang, OUTPUT_KEYS[current])).c_str())) {
    for (int i = 0; i < 3; ++i)
      if (ImGui::Selectable(std::string(i18n::tr(lang, OUTPUT_KEYS[i])).c_str(), i == current))
        p.output = static_cast<RefineOutput>(i);
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
}

WindowFlags refine_buttons_row(uint8_t lang, RefinePrefs& p) {
  WindowFlags f;
  f.apply = widgets::primary_button(i18n::tr(lang, "refine.apply"));
  ImGui::SameLine();
  f.cancel = ImGui::Button(std::string(i18n::tr(lang, "cancel")).c_str());
  ImGui::SameLine();
  f.reset = ImGui::Button((std::string(i18n::tr(lang, "refine.reset")) + "##refine-reset").c_str());
  tooltip(lang, "refine.reset.tip");
  // The rows above were already drawn with the old values, so the controls show the reset settings
  // on the next frame.
  if (f.reset) reset_prefs(p);
  return f;
}

WindowFlags refine_dialog_body(uint8_t lang, RefinePrefs& p) {
  widgets::text(i18n::tr(lang, "h.refine"), 14.0f, theme::TEXT_LIGHT, true);
  ImGui::Dummy({0.0f, 4.0f});
  // The wrap position is an x inside the window, not a width, hence the cursor's x plus the
  // content width.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CONTENT_WIDTH);
  widgets::hint_label(i18n::tr(lang, "refine.hint"));
  ImGui::PopTextWrapPos();
  ImGui::Dummy({0.0f, 8.0f});
  refine_view_row(lang, p);
  ImGui::Dummy({0.0f, 6.0f});
  labelled_slider(lang, "refine.radius", "refine.radius.tip", p.radius, 1.0f, 250.0f, format_px0(p.radius));
  check(lang, "refine.smart", "refine.smart.tip", p.smart);
  labelled_slider(lang, "refine.smooth", "refine.smooth.tip", p.smooth, 0.0f, 1.0f, format_percent0(p.smooth));
  labelled_slider(lang, "refine.feather", "refine.feather.tip", p.feather, 0.0f, 100.0f, format_px1(p.feather, lang));
  labelled_slider(lang, "refine.contrast", "refine.contrast.tip", p.contrast, 0.0f, 1.0f,
                  format_percent0(p.contrast));
  labelled_slider(lang, "refine.shift", "refine.shift.tip", p.shift, -1.0f, 1.0f, format_percent0(p.shift));
  ImGui::Dummy({0.0f, 4.0f});
  check(lang, "refine.decontaminate", "refine.decontaminate.tip", p.decontaminate);
  // Hiding the slider leaves the amount untouched, so it returns with the same value when the box
  // is ticked again.
  if (p.decontaminate)
    labelled_slider(lang, "refine.amount", nullptr, p.amount, 0.0f, 1.0f, format_percent0(p.amount));
  check(lang, "clone.sample.all", "refine.all.tip", p.all_layers);
  ImGui::Dummy({0.0f, 6.0f});
  refine_output_row(lang, p);
  ImGui::Dummy({0.0f, 4.0f});
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CONTENT_WIDTH);
  widgets::hint_label(i18n::tr(lang, "refine.brush.hint"));
  ImGui::PopTextWrapPos();
  ImGui::Dummy({0.0f, 10.0f});
  return refine_buttons_row(lang, p);
}

}  // namespace

WindowFlags draw_refine_window(uint8_t lang, RefinePrefs& prefs, const std::array<float, 4>& canvas) {
  return sidewindow::draw("refine", canvas, [&] { return refine_dialog_body(lang, prefs); });
}

}  // namespace refineui
