/*
 * Draws the options strip from the active transform's parameters and passes clicks on. The flip
 * buttons change the session directly, while Apply and Cancel run as commands through the command
 * service. The read-outs are plain text made from a copy of the parameters, so a flip shows in
 * them from the next draw.
 */
#include "features/transform/transform_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "parts/option_parts.h"
#include "parts/option_rows.h"
#include "features/transform/transform_session.h"
#include "host/services/commands/commands_service.h"

namespace {

std::string one_decimal(float v, const char* suffix) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f%s", double(v), suffix);
  std::string s(buf);
  if (s.rfind("-0.0", 0) == 0 && s.size() == 4 + std::string(suffix).size()) s.erase(0, 1);  // no "-0.0"
  return s;
}

}  // namespace

// A flipped axis has a negative scale, so -1 reads "-100.0 %".
std::string percent_readout(float scale) { return one_decimal(scale * 100.0f, " %"); }
// The factor is degrees per radian: 1.5708 reads as 90.0°.
std::string angle_readout(float radians) { return one_decimal(radians * 57.29578f, "\u00B0"); }

void transform_options_panel(feature::Context& cx) {
  TransformSession* ts = transform_tool::session(cx);
  if (ts && ts->by_move_tool) {
    // The move tool's own drag keeps the general options.
    widgets::set_options_bar_language(cx.lang());
    cx.draw_panels(feature::PanelPlace::ToolOptions);
    return;
  }
  const uint8_t lang = cx.lang();
  const float strip = ImGui::GetWindowHeight();
  // Centres the row in the strip; the lower limit of 0 matters when the strip is lower than a
  // frame.
  ImGui::SetCursorPosY(std::max(0.0f, (strip - ImGui::GetFrameHeight()) * 0.5f));
  ImGui::AlignTextToFramePadding();
  widgets::text(widgets::utf8(0xE6CE) + "  " + std::string(i18n::tr(lang, "cmd.transform")), 13.0f, widgets::ACCENT,
                true);
  options::next(10.0f);
  // Without a session the default parameters stand in, so the strip can still be drawn.
  const TransformParams p = ts ? ts->params : TransformParams{};
  options::option_readout(i18n::tr(lang, "opt.width.short"), percent_readout(p.scale_x));
  options::option_readout(i18n::tr(lang, "opt.height.short"), percent_readout(p.scale_y));
  options::option_readout(i18n::tr(lang, "opt.angle"), angle_readout(p.angle));
  options::separator();
  if (widgets::icon_button("flip-h", widgets::utf8(0xED6A), i18n::tr(lang, "cmd.flip.layer.h"), false, true, 28.0f))
    transform_tool::flip(cx, true);
  options::next();
  if (widgets::icon_button("flip-v", widgets::utf8(0xED6C), i18n::tr(lang, "cmd.flip.layer.v"), false, true, 28.0f))
    transform_tool::flip(cx, false);
  options::next();
  options::separator();
  options::hint(i18n::tr(lang, "opt.transform.hint"));
  const int hit = options::action_bar(
      {{widgets::utf8(0xE182) + "  " + std::string(i18n::tr(lang, "cmd.transform.apply")), true, true},
       {widgets::utf8(0xE4F6) + "  " + std::string(i18n::tr(lang, "cancel")), false, true}},
      strip);
  // The index follows the order of the entries given to the bar: 0 is Apply and 1 is Cancel.
  if (hit == 0) cx.commands().execute(cx.window(), Command::TransformApply);
  if (hit == 1) cx.commands().execute(cx.window(), Command::TransformCancel);
}
