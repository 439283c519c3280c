/*
 * Draws the options strip anew each frame and writes the chosen mode, size and pressure straight
 * into the settings, from which the stroke code reads them. The action bar does no liquify work of
 * its own: its buttons send commands through the commands service. Whether a liquify is open comes
 * in as a flag from the caller; without one the three buttons are still laid out, but disabled.
 */
#include "features/liquify/liquify_panel.h"

#include <imgui.h>

#include <string>

#include "kit/bar_field.h"
#include "kit/compact_fraction_field.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "parts/option_parts.h"
#include "host/services/commands/commands_service.h"

namespace {

struct Mode {
  uint32_t glyph;
  const char* key;
};
// The position in this table is the number stored in the settings and later given to
// liquify_mode_from, so reordering the rows changes which mode a button selects.
constexpr Mode MODES[6] = {{0xEC92, "liquify.push"},     {0xE0A2, "liquify.bloat"},
                           {0xE09A, "liquify.pucker"},   {0xE094, "liquify.twirl.cw"},
                           {0xE096, "liquify.twirl.ccw"}, {0xE08A, "liquify.reconstruct"}};

// ImGui does not draw what follows "##", so that part is cut off before measuring. Without a "##",
// find returns npos and the whole label counts.
float button_width(const std::string& label, ImFont* font, float size) {
  const std::string shown = label.substr(0, label.find("##"));
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

bool plain_button(const std::string& label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace

void liquify_options_panel(feature::Context& cx, bool edit_open) {
  const uint8_t lang = cx.lang();
  Settings& set = cx.settings();
  // Centres one frame-high row: a window 40 high with a frame of 24 starts at 8. A window lower
  // than the frame starts at 0, not above its edge.
  ImGui::SetCursorPosY(std::max(0.0f, (ImGui::GetWindowHeight() - ImGui::GetFrameHeight()) * 0.5f));
  ImGui::BeginGroup();
  ImGui::AlignTextToFramePadding();
  widgets::text(i18n::tr(lang, "tool.liquify"), 13.0f, edit_open ? widgets::ACCENT : widgets::LIGHT, true);
  ImGui::EndGroup();
  if (ImGui::IsItemHovered()) {
    const std::string hint(i18n::tr(lang, "opt.liquify.hint"));
    widgets::set_tooltip("%s", hint.c_str());
  }
  options::next(10.0f);
  for (uint64_t i = 0; i < 6; ++i) {
    const std::string id = "liquify-mode-" + std::to_string(i);
    if (widgets::icon_button(id.c_str(), widgets::utf8(MODES[i].glyph), i18n::tr(lang, MODES[i].key),
                             set.liquify_mode == i, true, 28.0f))
      set.liquify_mode = i;
    options::next();
  }
  options::separator();
  options::caption(i18n::tr(lang, "opt.size"));
  // The size is a diameter in image pixels; the stroke halves it and scales it to the reduced
  // copy.
  widgets::bar_field("liquify-size", set.liquify_size,
                     {2.0f, 3000.0f, true, false, 170.0f, widgets::size_text, widgets::size_slider_tip()});
  options::next(10.0f);
  options::caption(i18n::tr(lang, "opt.pressure"));
  widgets::bar_field("liquify-pressure", set.liquify_pressure,
                     {0.01f, 1.0f, false, true, 96.0f, widgets::percent_text, widgets::slider_tip()});
  options::next(10.0f);
  liquify_action_bar(cx, edit_open);
  ImGui::NewLine();
}

void liquify_action_bar(feature::Context& cx, bool edit_open) {
  const uint8_t lang = cx.lang();
  const std::string apply = widgets::utf8(0xE182) + "  " + std::string(i18n::tr(lang, "cmd.liquify.apply")) +
                            "##liquify-apply";
  const std::string cancel = widgets::utf8(0xE4F6) + "  " + std::string(i18n::tr(lang, "cancel")) + "##liquify-cancel";
  const std::string reset = std::string(i18n::tr(lang, "cmd.liquify.reset")) + "##liquify-reset";
  // Laid out from the right end: Apply stands last, Cancel and Restore all before it.
  ImFont* regular = ImGui::GetFont();
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // Two different buttons draw Apply, depending on the state, so its width is measured with a font
  // chosen to match.
  const float apply_w = edit_open ? button_width(apply, widgets::font(13.0f, true), 13.0f)
                                  : button_width(apply, regular, ImGui::GetFontSize());
  const float total = apply_w + button_width(cancel, regular, ImGui::GetFontSize()) +
                      button_width(reset, regular, ImGui::GetFontSize()) + 2.0f * gap;
  const float right = ImGui::GetWindowContentRegionMax().x;
  // With the right end at 1000 and a total of 300 the row starts at 700. If the fields before it
  // already reach 800 it starts there, so it overruns the right end rather than covering them.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));
  if (plain_button(reset, edit_open)) cx.commands().execute(cx.window(), Command::LiquifyReset);
  options::next();
  if (plain_button(cancel, edit_open)) cx.commands().execute(cx.window(), Command::LiquifyCancel);
  options::next();
  if (edit_open) {
    if (widgets::primary_button(apply)) cx.commands().execute(cx.window(), Command::LiquifyApply);
  } else {
    plain_button(apply, false);
  }
}
