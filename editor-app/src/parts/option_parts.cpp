/*
 * Draws the bar's items in immediate mode: a piece submits its widget, reacts to it in the same
 * frame and then calls next() to keep the line open. The brush fields work on references into the
 * settings, so no copy has to be written back. The command buttons ask the commands service
 * whether their command can run and execute it through the same service.
 */
#include "parts/option_parts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "kit/bar_field.h"
#include "kit/compact_fraction_field.h"
#include "kit/fill_rows.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "settings/tool_option_ranges.h"
#include "host/services/commands/commands_service.h"

namespace options {

void next(float space) { ImGui::SameLine(0.0f, space); }

void caption(std::string_view text) {
  // Lowers the text to the baseline of framed widgets, so captions line up with the fields and
  // buttons beside them.
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(widgets::HINT));
  // A string_view need not end in a zero byte, so the end is passed too; percent signs are not
  // read as formats here.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  next();
}

void separator() {
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  next();
}

void hint(std::string_view text, std::string_view hover) {
  widgets::hint_label(text);
  if (!hover.empty() && ImGui::IsItemHovered()) {
    // The "%s" argument must end in a zero byte, which a string_view does not promise, hence the
    // copy.
    const std::string h(hover);
    widgets::set_tooltip("%s", h.c_str());
  }
  next();
}

void hover_tip(std::string_view text) {
  // next() submits no item, so the hover test still refers to the piece before it, even after that
  // piece has ended its line.
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(text).c_str());
}

namespace {
// The caption, then a bar field that takes the caption as its label.
void field(const char* caption_key, float& value, const widgets::BarFieldSpec& spec, uint8_t lang) {
  const std::string_view text = i18n::tr(lang, caption_key);
  caption(text);
  widgets::bar_field(text, value, spec);
  next(10.0f);
}
}  // namespace

void size_field(feature::Context& cx, float width) {
  field("opt.size", cx.settings().brush[0],
        {BRUSH_SIZE_RANGE.min, BRUSH_SIZE_RANGE.max, true, false, width, widgets::size_text,
         widgets::size_slider_tip()},
        cx.lang());
}

void hardness_field(feature::Context& cx) {
  field("opt.hardness", cx.settings().brush[1],
        {0.0f, 1.0f, false, true, 96.0f, widgets::percent_text, widgets::slider_tip()}, cx.lang());
}

void flow_field(feature::Context& cx) {
  field("opt.flow", cx.settings().brush[2],
        {BRUSH_FLOW_RANGE.min, BRUSH_FLOW_RANGE.max, false, true, 96.0f, widgets::percent_text,
         widgets::slider_tip()},
        cx.lang());
}

void sampling_row(feature::Context& cx) {
  widgets::fill_sample_row(cx.lang(), cx.settings().clone_all_layers);
  next();
}

float remaining_width() { return ImGui::GetContentRegionAvail().x; }

void brush_size_hint(uint8_t lang) {
  const std::string text = i18n::tr_args(lang, "brush.size.hint", {"Ctrl+Alt"});
  ImFont* f = widgets::font(11.5f);
  const float w = f->CalcTextSizeA(11.5f, FLT_MAX, 0.0f, text.c_str()).x;
  // The width is measured at the size the text is drawn in, plus 24 px of slack: a 200 px hint
  // needs more than 224 px. If it does not fit, next() is skipped as well, since the piece before
  // has already left the cursor on this line.
  if (remaining_width() > w + 24.0f) {
    ImGui::BeginGroup();
    ImGui::AlignTextToFramePadding();
    widgets::text(text, 11.5f, widgets::HINT);
    ImGui::EndGroup();
    next();
  }
}

void command_button(feature::Context& cx, Command c) {
  // The number of the command makes the widget id, so it does not change with the language.
  const std::string id = "cmd-" + std::to_string(static_cast<int>(c));
  const std::string tip = widgets::label_with_shortcut(cx.commands().label(c), c);
  if (widgets::icon_button(id.c_str(), command::icon(c), tip, false, cx.commands().available(c), 28.0f))
    cx.commands().execute(cx.window(), c);
  next();
}

void refine_edge_button(feature::Context& cx) {
  separator();
  const bool enabled = cx.commands().available(Command::Refine);
  // ImGui hides what follows "##" but counts it in the widget's id.
  const std::string label = std::string(command::icon(Command::Refine)) + "  " +
                            std::string(i18n::tr(cx.lang(), "cmd.refine")) + "##refine-edge";
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  // A disabled item normally reports no hover; the flag lets the tooltip name the command even
  // while it cannot run.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    widgets::tooltip_below(widgets::label_with_shortcut(cx.commands().label(Command::Refine), Command::Refine));
  }
  if (clicked && enabled) cx.commands().execute(cx.window(), Command::Refine);
  next();
}

}  // namespace options
