// The rows of the gradient pop-up around its bar: presets and saving one, the selected stop's fields, the two
// switches, the mixing mode; and the options bar's Apply and Cancel of a live gradient.
#include <algorithm>
#include <string>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "settings/settings_lists.h"
#include "features/gradient/gradient_popup.h"
#include "features/gradient/gradient_tool.h"
#include "features/gradient/gradient_preview.h"
#include "host/services/tools/tools_service.h"

namespace {

// The index is the value kept in the settings' interp, so the order of the keys matters.
// gradient_mixing_row caps the stored number at 2 before it indexes here.
constexpr const char* INTERP_KEYS[3] = {"gradient.interp.perceptual", "gradient.interp.linear",
                                        "gradient.interp.classic"};

// Tests the widget submitted last, so it has to be called straight after the widget it describes.
// The text is copied because a string_view need not end in a zero, and the "%s" keeps percent
// signs in a translation literal.
void tooltip_on_hover(std::string_view text) {
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(text).c_str());
}

// A 52 x 22 swatch of a gradient; true when clicked.
bool swatch(const char* id, const Gradient& g, std::string_view tip) {
  // Read before the button is submitted, since that moves the cursor. The button itself draws
  // nothing, so the gradient is painted over its rectangle afterwards.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(52.0f, 22.0f));
  gradient_bar(ImGui::GetWindowDrawList(), p, ImVec2(p.x + 52.0f, p.y + 22.0f), g);
  tooltip_on_hover(tip);
  return clicked;
}

// Returns an empty string when there is nothing but white space, which keeps the save button
// disabled. For "  Sky " a is 2 and b is 4, so substr(2, 3) gives "Sky".
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

// A percentage field over value x 100 (0..100 %); true when the user changed it.
bool percent_field(const char* id, float& value) {
  // The drag works on a copy in percent, and the stored value is written only when the field
  // reports a change. A stored 0.254 is shown as 25 % but stays 0.254 until the user edits it.
  float v = value * 100.0f;
  ImGui::SetNextItemWidth(90.0f);
  if (!ImGui::DragFloat(id, &v, 0.5f, 0.0f, 100.0f, "%.0f %%", ImGuiSliderFlags_AlwaysClamp)) return false;
  value = std::clamp(v, 0.0f, 100.0f) / 100.0f;
  return true;
}

// The callers enable it only while their list has more than two stops, so deleting here leaves at
// least two.
bool delete_button(feature::Context& cx, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(i18n::tr(cx.lang(), "gradient.stop.delete").data());
  ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace

// Draws the four built-in swatches and then the saved presets in one row. The first two built-ins
// only switch the source, so they keep following the swatch colours and leave the custom lists
// alone; the other swatches overwrite those lists.
void gradient_presets_section(feature::Context& cx) {
  GradientSettings& s = cx.settings().gradient;
  GradientPanelState& st = cx.state<GradientPanelState>();
  const uint8_t lang = cx.lang();
  const float* m = cx.tools().main_colour();
  const float* sc = cx.tools().secondary_colour();
  const std::array<float, 3> main{m[0], m[1], m[2]}, second{sc[0], sc[1], sc[2]};
  Gradient built[4] = {Gradient::two_colors(main, second), Gradient::two_colors(main, main),
                       Gradient::two_colors({0, 0, 0}, {1, 1, 1}), Gradient::two_colors({1, 1, 1}, {0, 0, 0})};
  // Both ends have the main colour, so clearing the second opacity stop makes it fade out, as
  // to_gradient does for SwatchToClear.
  built[1].opacity_stops[1].opacity = 0.0f;
  constexpr const char* KEYS[4] = {"gradient.preset.swatches", "gradient.preset.clear", "gradient.preset.bw",
                                   "gradient.preset.wb"};
  for (int i = 0; i < 4; ++i) {
    ImGui::PushID(i);
    if (swatch("##builtin", built[i].normalized(), i18n::tr(lang, KEYS[i]))) {
      if (i == 0) s.source = GradientSource::Swatches;
      if (i == 1) s.source = GradientSource::SwatchToClear;
      if (i >= 2) {
        set_custom_stops(s, built[i].normalized());
        s.source = GradientSource::Custom;
      }
      // The selection is an index into the stop lists and would point at an unrelated stop once
      // another gradient is chosen.
      st.selected = {};
    }
    ImGui::PopID();
    ImGui::SameLine();
  }
  for (size_t i = 0; i < s.presets.size(); ++i) {
    // Starts at 100 to stay clear of the built-in swatches' IDs 0 to 3.
    ImGui::PushID(static_cast<int>(100 + i));
    // A scratch settings object lets to_gradient build the swatch without touching the settings
    // being edited. Its mixing mode is the default one, not the mode chosen in the pop-up.
    GradientSettings shown = GradientSettings::defaults();
    shown.colors = s.presets[i].colors;
    shown.alphas = s.presets[i].alphas;
    shown.source = GradientSource::Custom;
    if (swatch("##saved", to_gradient(shown, m, sc), s.presets[i].name)) {
      s.colors = s.presets[i].colors;
      s.alphas = s.presets[i].alphas;
      s.source = GradientSource::Custom;
      st.selected = {};
    }
    if (ImGui::BeginPopupContextItem("##preset-menu")) {
      // Only the index is noted, because taking the preset out now would shift the ones the loop
      // still has to draw.
      if (ImGui::MenuItem(i18n::tr(lang, "gradient.preset.delete").data())) st.pending_removal = i;
      ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::SameLine();
  }
  // Ends the row that the last SameLine left open, so the next section starts on its own line.
  ImGui::NewLine();
  // Removed only after the list is drawn, one a frame.
  if (st.pending_removal) delete_gradient_preset(s, *st.pending_removal);
  // The state outlives the frame; without this the same index would be removed again on the next
  // one.
  st.pending_removal.reset();
}

void gradient_preset_save_row(feature::Context& cx) {
  GradientSettings& s = cx.settings().gradient;
  GradientPanelState& st = cx.state<GradientPanelState>();
  const uint8_t lang = cx.lang();
  char buf[256] = {};
  // Copies at most 255 bytes; the zeroed buffer supplies the terminator. A longer name is cut in
  // the field, and preset_name changes only when the user types.
  std::copy_n(st.preset_name.data(), std::min(st.preset_name.size(), sizeof buf - 1), buf);
  ImGui::SetNextItemWidth(180.0f);
  if (ImGui::InputTextWithHint("##preset-name", i18n::tr(lang, "gradient.preset.name").data(), buf, sizeof buf))
    st.preset_name = buf;
  ImGui::SameLine();
  const std::string name = trimmed(st.preset_name);
  ImGui::BeginDisabled(name.empty());
  const std::string label = widgets::utf8(0xE248) + "  " + std::string(i18n::tr(lang, "gradient.preset.save"));
  const bool save = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  if (save && !name.empty()) {
    // Has to come before the lists are stored: with a swatch source they do not hold the gradient
    // on show. As a side effect the current gradient becomes custom and stops following the
    // swatches.
    make_custom(s, cx.tools().main_colour(), cx.tools().secondary_colour());
    add_gradient_preset(s, name, s.colors, s.alphas);
    st.preset_name.clear();
  }
}

// Edits the selected stop directly in the settings' lists, or shows a hint when there is none to
// edit. Stops can be edited only with a custom source, because the other sources are built from
// the swatch colours.
void gradient_stop_fields(feature::Context& cx) {
  GradientSettings& s = cx.settings().gradient;
  GradientPanelState& st = cx.state<GradientPanelState>();
  const uint8_t lang = cx.lang();
  const bool custom = s.source == GradientSource::Custom;
  const StopRef sel = st.selected;
  // The index is checked against the list on each call, since the selection is kept between frames
  // while the list can be replaced or shortened.
  if (custom && sel.kind == StopKind::Opacity && sel.index < s.alphas.size()) {
    // Laid out as position, opacity, midpoint.
    AlphaStopValues& a = s.alphas[sel.index];
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(i18n::tr(lang, "gradient.stop.opacity").data());
    ImGui::SameLine();
    percent_field("##stop-opacity", a[1]);
    ImGui::SameLine();
    ImGui::TextUnformatted(i18n::tr(lang, "gradient.stop.at").data());
    ImGui::SameLine();
    percent_field("##stop-at", a[0]);
    ImGui::SameLine();
    if (delete_button(cx, s.alphas.size() > 2)) {
      // The reference a is invalid after this, so nothing below may use it.
      s.alphas.erase(s.alphas.begin() + static_cast<std::ptrdiff_t>(sel.index));
      st.selected = {};
    }
    return;
  }
  if (custom && sel.kind == StopKind::Colour && sel.index < s.colors.size()) {
    // Laid out as position, red, green, blue, midpoint.
    ColorStopValues& c = s.colors[sel.index];
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(i18n::tr(lang, "gradient.stop.color").data());
    ImGui::SameLine();
    float rgb[3] = {c[1], c[2], c[3]};
    if (ImGui::ColorEdit3("##stop-colour", rgb, ImGuiColorEditFlags_NoInputs))
      c[1] = rgb[0], c[2] = rgb[1], c[3] = rgb[2];
    ImGui::SameLine();
    ImGui::TextUnformatted(i18n::tr(lang, "gradient.stop.at").data());
    ImGui::SameLine();
    percent_field("##stop-at", c[0]);
    ImGui::SameLine();
    // Stays null unless one of the two buttons is clicked. The swatch's numbers are then copied,
    // so a later change of the swatch does not alter the stop.
    const float* from = nullptr;
    if (ImGui::Button(i18n::tr(lang, "gradient.stop.main").data())) from = cx.tools().main_colour();
    ImGui::SameLine();
    if (ImGui::Button(i18n::tr(lang, "gradient.stop.second").data())) from = cx.tools().secondary_colour();
    if (from) c[1] = from[0], c[2] = from[1], c[3] = from[2];
    ImGui::SameLine();
    if (delete_button(cx, s.colors.size() > 2)) {
      s.colors.erase(s.colors.begin() + static_cast<std::ptrdiff_t>(sel.index));
      st.selected = {};
    }
    return;
  }
  widgets::text(i18n::tr(lang, "gradient.stops.hint"), 11.5f, widgets::HINT, false, true);
}

// Both boxes write straight to the settings. GradientTool::params reads them again on each call,
// which is how a live gradient picks up the change.
void gradient_dither_options(feature::Context& cx) {
  GradientSettings& s = cx.settings().gradient;
  const uint8_t lang = cx.lang();
  ImGui::Checkbox(i18n::tr(lang, "gradient.dither").data(), &s.dither);
  tooltip_on_hover(i18n::tr(lang, "gradient.dither.tip"));
  ImGui::SameLine();
  ImGui::Checkbox(i18n::tr(lang, "gradient.transparency").data(), &s.transparency);
  tooltip_on_hover(i18n::tr(lang, "gradient.transparency.tip"));
}

void gradient_mixing_row(feature::Context& cx) {
  GradientSettings& s = cx.settings().gradient;
  const uint8_t lang = cx.lang();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(i18n::tr(lang, "gradient.interp").data());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160.0f);
  // Capped for display only: a stored 7 shows the third entry and stays 7 until the user picks
  // one.
  const uint64_t shown = std::min<uint64_t>(s.interp, 2);
  if (ImGui::BeginCombo("##gradient-interp", i18n::tr(lang, INTERP_KEYS[shown]).data())) {
    for (uint64_t i = 0; i < 3; ++i) {
      if (ImGui::Selectable(i18n::tr(lang, INTERP_KEYS[i]).data(), shown == i)) s.interp = i;
      tooltip_on_hover(i18n::tr(lang, std::string(INTERP_KEYS[i]) + ".tip"));
    }
    ImGui::EndCombo();
  }
}

// Both calls return at once when no gradient is live, so the row makes no check of its own.
void gradient_apply_row(feature::Context& cx) {
  const uint8_t lang = cx.lang();
  if (widgets::primary_button(widgets::utf8(0xE182) + "  " + std::string(i18n::tr(lang, "gradient.apply"))))
    GradientTool::commit(cx, "h.gradient");
  ImGui::SameLine();
  if (ImGui::Button((widgets::utf8(0xE4F6) + "  " + std::string(i18n::tr(lang, "cancel"))).c_str()))
    GradientTool::discard(cx);
}
