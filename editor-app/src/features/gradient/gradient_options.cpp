// The gradient's group in the options bar: the Paint Bucket and Gradient switch, the five shapes, the gradient
// with its editor, blend mode, opacity, reverse, and Apply while a gradient is live.
#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "features/gradient/gradient_install.h"
#include "features/gradient/gradient_popup.h"
#include "features/gradient/gradient_preview.h"
#include "features/gradient/gradient_tool.h"
#include "features/gradient/shape_pictures.h"
#include "kit/bar_field.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "shell/window.h"
#include "parts/option_parts.h"
#include "parts/tool_toggle.h"
#include "host/services/tools/tools_service.h"

namespace {

// The stored mode number is the index into this table, so reordering entries changes what saved
// settings show. The combo and its bounds check both use the length 26.
constexpr const char* BLEND_KEYS[26] = {
    "blend.normal",      "blend.darken",       "blend.multiply",    "blend.color_burn",  "blend.linear_burn",
    "blend.darker_color", "blend.lighten",     "blend.screen",      "blend.color_dodge", "blend.linear_dodge",
    "blend.lighter_color", "blend.overlay",    "blend.soft_light",  "blend.hard_light",  "blend.vivid_light",
    "blend.linear_light", "blend.pin_light",   "blend.hard_mix",    "blend.difference",  "blend.exclusion",
    "blend.subtract",    "blend.divide",       "blend.hue",         "blend.saturation",  "blend.color",
    "blend.luminosity"};
constexpr const char* SHAPE_TIPS[5] = {"gradient.linear", "gradient.radial", "gradient.angle", "gradient.reflected",
                                       "gradient.diamond"};

// Draws one button for each shape number from 0 to 4, the same numbers that index SHAPE_TIPS. The
// 30 by 18 picture with 2 of padding on each side takes 34 by 22, the size of the plain fallback
// button, so the row keeps its layout either way.
void shape_buttons(feature::Context& cx) {
  GradientSettings& g = cx.settings().gradient;
  UiRenderer* renderer = cx.window().renderer_if_any();
  for (uint64_t shape = 0; shape < 5; ++shape) {
    const bool selected = g.shape == shape;
    // The fallback buttons share the label "##shape", so the pushed number is what keeps their ids
    // apart.
    ImGui::PushID(static_cast<int>(shape));
    const ImVec4 tint = selected ? ImVec4(1, 1, 1, 1) : ImVec4(0.8f, 0.8f, 0.8f, 1);
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    bool clicked;
    if (ImTextureID t = gradient_shape_texture(shape, renderer))
      clicked = ImGui::ImageButton(t, ImVec2(30, 18), ImVec2(0, 0), ImVec2(1, 1), 2, ImVec4(0, 0, 0, 0), tint);
    else
      clicked = ImGui::Button("##shape", ImVec2(34, 22));  // no renderer to make the picture with
    // Tests the value taken before the button ran, so the pop matches the push; g.shape is written
    // only further down.
    if (selected) ImGui::PopStyleColor();
    ImGui::PopID();
    options::hover_tip(i18n::tr(cx.lang(), SHAPE_TIPS[shape]));
    // A live gradient takes the new shape from the setting (GradientTool::update_quick_preview).
    if (clicked) g.shape = shape;
    options::next();
  }
}

// The invisible button reserves the 120 by 20 area and takes the click, and the bar is then
// painted at the position read before the button moved the cursor. The popup is opened and begun
// at the same id level, which ImGui needs to match the two.
void preview(feature::Context& cx) {
  const Settings& s = cx.settings();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (ImGui::InvisibleButton("##gradient-preview", ImVec2(120, 20))) ImGui::OpenPopup("##gradient-popup");
  options::hover_tip(i18n::tr(cx.lang(), "gradient.edit.tip"));
  gradient_bar(ImGui::GetWindowDrawList(), p, ImVec2(p.x + 120, p.y + 20),
               to_gradient(s.gradient, cx.tools().main_colour(), cx.tools().secondary_colour()));
  if (ImGui::BeginPopup("##gradient-popup")) {
    gradient_popup(cx, ImVec2(380.0f, 0.0f));
    ImGui::EndPopup();
  }
  options::next();
}

void mode_combo(feature::Context& cx) {
  GradientSettings& g = cx.settings().gradient;
  const uint8_t lang = cx.lang();
  ImGui::SetNextItemWidth(110.0f);
  // A stored mode of 26 or more is shown as the first entry without being changed; it is replaced
  // only when the user picks a mode. The text goes to ImGui as a C string, so translations must
  // end in a null character.
  const char* shown = i18n::tr(lang, BLEND_KEYS[g.mode < 26 ? g.mode : 0]).data();
  if (ImGui::BeginCombo("##gradient-mode", shown)) {
    for (uint64_t m = 0; m < 26; ++m) {
      ImGui::PushID(static_cast<int>(m));
      if (ImGui::Selectable(i18n::tr(lang, BLEND_KEYS[m]).data(), g.mode == m)) g.mode = m;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  options::next();
}

// Edits the setting in place through a reference. The slider's own format is empty, so the value
// appears only as the percentage beside it, which is read after the slider and so follows a drag
// in the same frame.
void opacity_field(feature::Context& cx) {
  float& v = cx.settings().gradient.opacity;
  ImGui::BeginGroup();
  options::caption(i18n::tr(cx.lang(), "opt.opacity"));
  ImGui::SetNextItemWidth(64.0f);
  ImGui::SliderFloat("##gradient-opacity", &v, 0.0f, 1.0f, "");
  options::next();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(widgets::percent_text(v).c_str());
  ImGui::EndGroup();
  options::next();
}

}  // namespace

// Lays the group out from left to right, so the order of calls is the order on the bar. The
// controls write straight to the settings, and the apply row takes space only while a gradient is
// live.
void gradient_group(feature::Context& cx) {
  Settings& s = cx.settings();
  const uint8_t lang = cx.lang();
  bucket_variant_switch(cx);
  shape_buttons(cx);
  options::separator();
  preview(cx);
  mode_combo(cx);
  opacity_field(cx);
  options::separator();
  ImGui::Checkbox(i18n::tr(lang, "gradient.reverse").data(), &s.gradient.reverse);
  options::hover_tip(i18n::tr(lang, "gradient.reverse.tip"));
  options::next();
  options::separator();
  if (GradientTool::live(cx)) {
    gradient_apply_row(cx);
    options::next();
  }
  options::hint(i18n::tr(lang, "gradient.hint"));
}
