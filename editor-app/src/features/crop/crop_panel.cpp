// The options strip of the crop tool: the ratio and its swap, the quarter turns, straightening, the frame's
// size and angle, the hint, and the Apply and Reset bar.
#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "features/crop/crop_geometry.h"
#include "features/crop/crop_tool.h"
#include "parts/option_parts.h"
#include "features/crop/crop_ratio.h"
#include "parts/option_rows.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

// Draws the strip from left to right and acts on clicks as it goes. It only looks the crop state
// up and never makes one, so each use of the state allows for null.
void crop_options_panel(feature::Context& cx) {
  const uint8_t lang = cx.lang();
  const float strip = ImGui::GetWindowHeight();
  ImGui::SetCursorPosY(std::max(0.0f, (strip - ImGui::GetFrameHeight()) * 0.5f));
  ImGui::AlignTextToFramePadding();
  widgets::text(i18n::tr(lang, "tool.crop"), 13.0f, widgets::LIGHT, true);
  options::next(10.0f);

  // The list and the swap change this copy; the comparison further down notices it and writes the
  // setting in one place.
  CropRatio ratio = cx.settings().crop_ratio;
  ImGui::SetNextItemWidth(110.0f);
  const std::string shown = options::crop_ratio_label(lang, ratio);
  if (ImGui::BeginCombo("##crop-ratio", shown.c_str())) {
    options::crop_ratio_list(lang, ratio);
    ImGui::EndCombo();
  }
  options::next();
  // Swapping 4 : 5 gives 5 : 4, which is not among the listed choices but is a valid setting.
  const bool swappable = ratio.tag == CropRatio::Tag::Fixed && ratio.width != ratio.height;
  if (widgets::icon_button("crop-swap", widgets::utf8(0xE0A0), i18n::tr(lang, "crop.swap"), false, swappable, 28.0f))
    std::swap(ratio.width, ratio.height);
  options::next();
  options::separator();
  options::command_button(cx, Command::RotateCcw);
  options::command_button(cx, Command::RotateCw);

  CropState* st = crop_tool::state(cx);
  const bool straightening = st && (st->straighten || st->line);
  if (widgets::icon_button("crop-straighten", widgets::utf8(0xE6B8), i18n::tr(lang, "crop.straighten.tip"),
                           straightening, true, 28.0f))
    cx.commands().execute(cx.window(), Command::Straighten);
  options::next();

  if (!(ratio == cx.settings().crop_ratio)) {
    cx.settings().crop_ratio = ratio;
    // Looked up again because the buttons above may have run commands; Straighten, for one, can
    // make the state.
    st = crop_tool::state(cx);
    // Free gives no refit, so the frame keeps its size. The untouched flag stays as it was, so a
    // later straightening may still choose the largest frame of the new ratio.
    if (st && cx.ops().active_document())
      if (const auto f = refit_crop_frame(st->frame, ratio, st->doc_width, st->doc_height)) st->frame = *f;
  }
  options::separator();

  st = crop_tool::state(cx);
  if (st) {
    const auto [w, h] = crop_output_size(st->frame);
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(widgets::LIGHT));
    const std::string size = std::to_string(w) + " \u00D7 " + std::to_string(h) + " px";
    ImGui::TextUnformatted(size.c_str());
    ImGui::PopStyleColor();
    options::next();
    // Below 0.0001 radians, about 0.006 degrees, the readout is left out.
    if (std::fabs(st->frame.angle) > 0.0001f) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f\u00B0", double(st->frame.angle * 57.29578f));
      options::next(8.0f);
      options::option_readout(i18n::tr(lang, "opt.angle"), buf);
    }
    options::separator();
  }
  options::hint(i18n::tr(lang, straightening ? "opt.crop.straighten.hint" : "opt.crop.hint"));
  const int hit = options::action_bar(
      {{widgets::utf8(0xE182) + "  " + std::string(i18n::tr(lang, "cmd.crop.apply")), true, true},
       {widgets::utf8(0xE038) + "  " + std::string(i18n::tr(lang, "cmd.crop.reset")), false, true}},
      strip);
  // The hit is the button's place in the list above. These commands come last because applying or
  // resetting erases the state the strip was reading.
  if (hit == 0) cx.commands().execute(cx.window(), Command::CropApply);
  if (hit == 1) cx.commands().execute(cx.window(), Command::CropReset);
}
