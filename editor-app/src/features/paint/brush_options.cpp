// The option groups of the painting tools: Brush, Eraser and Clone stamp; the Mixer brush and its presets;
// Dodge and Burn; Spot healing, Patch and Remove.
#include "features/paint/brush_options.h"

#include <imgui.h>

#include <string>

#include "features/paint/mixer_presets.h"
#include "features/paint/paint_stroke.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/bar_field.h"
#include "kit/compact_fraction_field.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "settings/tool_option_ranges.h"
#include "parts/option_parts.h"
#include "parts/tool_toggle.h"
#include "host/services/documents/document_ops.h"

namespace {

// What the brush paints on: "pixels of" or "mask of" the active layer, left out when the bar has no room.
void painting_target(feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  const Document& d = doc->session.document;
  // The layer's name is read by this index below, so an index past the end, as with no layers at
  // all, shows nothing.
  if (d.active >= d.layers.size()) return;
  const uint8_t lang = cx.lang();
  // The paint target, not the viewed channel: a mask is painted on whether or not it is shown alone, and a
  // group or an adjustment layer has only its mask to paint on.
  const bool on_mask = doc->session.paint_target == 1;
  const std::string& name = d.layers[d.active].name;
  const std::string target = i18n::tr_args(lang, on_mask ? "opt.mask.of" : "opt.pixels.of", {name});
  const std::string icon = widgets::utf8(on_mask ? 0xE18C : 0xE2CA);
  const std::string_view lead = i18n::tr(lang, "opt.paint.on");
  const std::string line = std::string(lead) + "  " + icon + " " + target;
  ImFont* f = widgets::font(13.0f);
  const float w = f->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, line.c_str()).x;
  if (options::remaining_width() <= w + 16.0f) return;
  options::caption(lead);
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(on_mask ? widgets::ACCENT : widgets::LIGHT));
  const std::string shown = icon + " " + target;
  // Drawn unformatted, so a percent sign in a layer's name appears as it is.
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopStyleColor();
  options::next();
}

// One entry of a tool switch, icon then name, with the gap after it. The tone and healing groups
// line these up at their start, so the sibling tools stay one click away.
void toggle_with_name(feature::Context& cx, ToolId tool, Command c, const char* key) {
  const std::string text = std::string(command::icon(c)) + "  " + std::string(i18n::tr(cx.lang(), key));
  tool_toggle(cx, tool, c, text, {});
  options::next();
}

}  // namespace

// One layout for three tools: only the Brush gets the variant switch, and the Clone stamp shows
// its sampling choices and a hint in the place where the others name what they paint on.
void brush_group(feature::Context& cx) {
  const ToolId tool = cx.tools().tool();
  const uint8_t lang = cx.lang();
  if (tool == ToolId::Brush) brush_variant_switch(cx);
  options::size_field(cx);
  options::hardness_field(cx);
  options::flow_field(cx);
  options::separator();
  if (tool == ToolId::Clone) {
    options::sampling_row(cx);
    options::separator();
    // First where to copy from (Alt-click on the canvas); once a source is set, how to paint and pick again.
    const bool has_source = cx.state<PaintStroke>().clone_source.has_value();
    options::hint(i18n::tr(lang, has_source ? "clone.hint.paint" : "clone.hint.source"));
  } else {
    painting_target(cx);
  }
  options::brush_size_hint(lang);
}

// The controls edit the settings in place, so nothing has to be applied. A preset picked in the
// popup is written to the same settings object that the fields after it edit.
void mixer_group(feature::Context& cx) {
  Settings& s = cx.settings();
  const uint8_t lang = cx.lang();
  brush_variant_switch(cx);
  options::size_field(cx, 80.0f);
  // This slot of the brush settings is edited as the flow; tone_group edits slot 1 as the
  // hardness.
  widgets::compact_fraction_field(i18n::tr(lang, "opt.flow"), {}, s.brush[2]);
  options::next(0.0f);
  options::separator();
  const std::string presets = widgets::utf8(0xE432) + "##mixer-presets";
  if (ImGui::Button(presets.c_str())) ImGui::OpenPopup("mixer-presets-popup");
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "mixer.presets")).c_str());
  // The rectangle is that of the presets button, the last item submitted, so this must come before
  // any other control. Its lower left corner makes the list hang under the button.
  const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
  // Meant for the popup alone. While the popup is closed, BeginPopup discards the position, so it
  // does not move the next window that opens.
  ImGui::SetNextWindowPos(below);
  if (ImGui::BeginPopup("mixer-presets-popup")) {
    // Without a value from the menu the settings stay as they are.
    if (auto chosen = widgets::mixer_presets_menu(lang)) apply_mixer_preset(s, static_cast<size_t>(*chosen));
    ImGui::EndPopup();
  }
  options::next();
  widgets::compact_fraction_field(i18n::tr(lang, "mixer.wet.label"), i18n::tr(lang, "mixer.wet.tip"), s.mixer_wet);
  options::next(0.0f);
  widgets::compact_fraction_field(i18n::tr(lang, "mixer.load"), i18n::tr(lang, "mixer.load.tip"), s.mixer_load);
  options::next(0.0f);
  widgets::compact_fraction_field(i18n::tr(lang, "mixer.mix"), i18n::tr(lang, "mixer.mix.tip"), s.mixer_mix);
  options::next(0.0f);
  options::separator();
  // The label is passed by its data pointer alone, so the translated text has to end in a null
  // byte. The same holds for the other checkboxes and the radio buttons here.
  ImGui::Checkbox(i18n::tr(lang, "mixer.clean").data(), &s.mixer_clean);
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "mixer.clean.tip")).c_str());
  options::next();
  // The bucket's options use the same translated label, and ImGui builds a box's id from its text.
  // The pushed id keeps this box distinct from any other with that label.
  ImGui::PushID("mixer-all");
  ImGui::Checkbox(i18n::tr(lang, "clone.sample.all").data(), &s.mixer_all_layers);
  ImGui::PopID();
  // The id is already popped, but the hover test still means the checkbox, as that is the last
  // item submitted.
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "mixer.all.tip")).c_str());
  options::next();
  options::brush_size_hint(lang);
}

// Dodge and Burn share every control here, so the group never asks which of the two is active;
// switching between them keeps the values.
void tone_group(feature::Context& cx) {
  Settings& s = cx.settings();
  const uint8_t lang = cx.lang();
  toggle_with_name(cx, ToolId::Dodge, Command::ToolDodge, "tool.dodge");
  toggle_with_name(cx, ToolId::Burn, Command::ToolBurn, "tool.burn");
  options::separator();
  options::size_field(cx);
  widgets::compact_fraction_field(i18n::tr(lang, "opt.hardness"), {}, s.brush[1]);
  options::next(0.0f);
  widgets::tone_range_choice(lang, s.tone_range);
  options::next();
  widgets::compact_fraction_field(i18n::tr(lang, "tone.exposure"), i18n::tr(lang, "tone.exposure.tip"),
                                  s.tone_exposure);
  options::next(0.0f);
  ImGui::Checkbox(i18n::tr(lang, "tone.protect").data(), &s.tone_protect);
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "tone.protect.tip")).c_str());
  options::next();
  options::brush_size_hint(lang);
}

void healing_group(feature::Context& cx) {
  Settings& s = cx.settings();
  const uint8_t lang = cx.lang();
  // Read once, before the toggles: if one of them switches the tool, the controls below still
  // belong to the former tool for this frame and change with the next.
  const ToolId tool = cx.tools().tool();
  toggle_with_name(cx, ToolId::Heal, Command::ToolHeal, "tool.heal");
  toggle_with_name(cx, ToolId::Patch, Command::ToolPatch, "tool.patch");
  toggle_with_name(cx, ToolId::Remove, Command::ToolRemove, "tool.remove");
  options::separator();
  // Patch has no brush, so it gets the choice of source or destination instead of a size. Heal
  // shows size and hardness, Remove the size alone.
  if (tool == ToolId::Patch) {
    // Both buttons show one flag, this one inverted, so exactly one of them is marked at a time.
    // RadioButton returns true on a click, and only then is the flag written.
    if (ImGui::RadioButton(i18n::tr(lang, "patch.source").data(), !s.patch_destination)) s.patch_destination = false;
    if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "patch.source.tip")).c_str());
    options::next();
    if (ImGui::RadioButton(i18n::tr(lang, "patch.destination").data(), s.patch_destination))
      s.patch_destination = true;
    if (ImGui::IsItemHovered())
      widgets::set_tooltip("%s", std::string(i18n::tr(lang, "patch.destination.tip")).c_str());
    options::next();
  } else {
    options::size_field(cx);
    if (tool == ToolId::Heal) options::hardness_field(cx);
  }
  options::separator();
  options::sampling_row(cx);
  options::separator();
  // The Remove text is also the fallback for a tool that is neither Heal nor Patch.
  options::hint(i18n::tr(lang, tool == ToolId::Heal    ? "opt.heal.hint"
                               : tool == ToolId::Patch ? "opt.patch.hint"
                                                       : "opt.remove.hint"));
  // Shown just where the size field was drawn above.
  if (tool != ToolId::Patch) options::brush_size_hint(lang);
}
