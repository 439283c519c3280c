// Entries of the blend mode lists.
#include "kit/blend_lists.h"

#include <imgui.h>

#include <string>

#include "document/document.h"
#include "kit/i18n.h"

namespace blend_lists {

bool colour_only(uint8_t mode) { return mode == 5 || mode == 10 || (mode >= 22 && mode <= 25); }

// Values from BLEND_MODE_COUNT up get the Pass Through key too, so the cast below is reached only
// by values under that count.
const char* selection_key(uint8_t value) {
  if (value == PASS_THROUGH || value >= BLEND_MODE_COUNT) return "blend.pass_through";
  return blend_mode_key(static_cast<BlendMode>(value));
}

namespace {

bool entry(uint8_t lang, uint8_t current, uint8_t index, bool enabled) {
  // ImGui hides what follows "##" but makes it part of the item's id, so entries stay apart even
  // if two modes translate to the same name.
  const std::string text = std::string(i18n::tr(lang, selection_key(index))) + "##blend-" + std::to_string(index);
  return ImGui::Selectable(text.c_str(), current == index, enabled ? 0 : ImGuiSelectableFlags_Disabled);
}

}  // namespace

bool blend_mode_choice(uint8_t lang, uint8_t& current, uint8_t index, bool enabled) {
  if (!entry(lang, current, index, enabled)) return false;
  current = index;
  return true;
}

bool blend_mode_item(uint8_t lang, uint8_t& current, uint8_t index, bool enabled) {
  // The entry is drawn before the comparison; a click on the current mode returns false here but
  // true from blend_mode_choice.
  if (!entry(lang, current, index, enabled) || current == index) return false;
  current = index;
  return true;
}

}  // namespace blend_lists
