/*
 * Draws the three eyedropper buttons and the line of text below them, both working on the shared
 * LevelsInputState. A click toggles the armed picker there and notes whether the curves or the
 * levels editor asked for it. The hint compares that note with its own for_curves, so the text
 * appears under one of the two editors.
 */
#include "features/levels/levels_picks.h"

#include <imgui.h>

#include <string>

#include "host/feature.h"
#include "host/services/documents/document_ops.h"
#include "features/levels/levels_edits.h"
#include "features/levels/levels_input.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

namespace levelsui {

namespace {

constexpr ImU32 ERROR_TEXT = IM_COL32(224, 108, 92, 255);

// Kind 1, the gray eyedropper, needs Rgb; black and white work in every mode but Cmyk.
bool pick_enabled(Mode mode, int kind) {
  if (mode == Mode::Cmyk) return false;
  return kind != 1 || mode == Mode::Rgb;
}

const char* disabled_tip(Mode mode) { return mode == Mode::Cmyk ? "levels.pick.cmyk" : "levels.pick.nocolor"; }

}  // namespace

void levels_pick_row(feature::Context& cx, Mode mode, bool for_curves) {
  static const char* const KEYS[3] = {"levels.pick.black", "levels.pick.gray", "levels.pick.white"};
  const uint8_t lang = cx.lang();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  for (int kind = 0; kind < 3; ++kind) {
    if (kind > 0) ImGui::SameLine();
    const bool enabled = pick_enabled(mode, kind);
    const std::string label = widgets::utf8(0xE568) + "  " + std::string(i18n::tr(lang, KEYS[kind]));
    ImGui::PushID(kind);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = widgets::toggle_button(label, cx.state<LevelsInputState>().picker == kind);
    ImGui::EndDisabled();
    ImGui::PopID();
    // Disabled items do not count as hovered by default; the flag lets the tooltip tell why a
    // button is off.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      const std::string tip = enabled ? std::string(KEYS[kind]) + ".tip" : std::string(disabled_tip(mode));
      const std::string_view text = i18n::tr(lang, tip);
      widgets::set_tooltip("%.*s", int(text.size()), text.data());
    }
    if (clicked && enabled) {
      toggle_levels_picker(cx, uint8_t(kind));
      cx.state<LevelsInputState>().pick_for_curves = for_curves;
    }
  }
  ImGui::PopStyleVar();
}

void levels_armed_hint(feature::Context& cx, bool for_curves) {
  if (cx.state<LevelsInputState>().pick_for_curves != for_curves) return;
  const uint8_t lang = cx.lang();
  static const char* const HINTS[4] = {"levels.armed.black", "levels.armed.gray", "levels.armed.white",
                                       "curves.armed"};
  const uint8_t armed = cx.state<LevelsInputState>().picker;
  // Values 0 to 3 index HINTS; a larger one means nothing is armed, and the last message gets its
  // turn.
  if (armed <= 3) {
    widgets::hint_label(i18n::tr(lang, HINTS[armed]));
    return;
  }
  const OpenDocument* od = cx.ops().active_document();
  const Layer* layer = od ? od->session.document.active_layer() : nullptr;
  const std::optional<LevelsMessage>& message = cx.state<LevelsInputState>().message;
  // A message belongs to the layer it was made for and stays hidden while another is active.
  if (!layer || !message || message->layer_id != layer->id) return;
  widgets::text(message->text, 11.5f, message->error ? ERROR_TEXT : widgets::HINT, false, true);
}

}  // namespace levelsui
