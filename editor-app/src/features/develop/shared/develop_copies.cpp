/*
 * Turns a list of preset groups into a readable label and into check boxes that edit the list in
 * place.
 */
#include "features/develop/shared/develop_copies.h"

#include <imgui.h>

#include <algorithm>

#include "kit/i18n.h"
#include "kit/widgets.h"

namespace feature {

std::string group_labels(uint8_t lang, const std::vector<PresetGroup>& groups) {
  std::string out;
  for (PresetGroup g : groups) {
    if (!out.empty()) out += ", ";
    out += i18n::tr(lang, preset::group_label_key(g));
  }
  return out;
}

void group_checkboxes(uint8_t lang, std::vector<PresetGroup>& groups, PresetGroup first, PresetGroup last) {
  // Walks the ids between the two ends, so the enum's order decides which groups are shown. The
  // last id must stay below 255, or the counter would wrap and the loop never end.
  for (uint8_t id = static_cast<uint8_t>(first); id <= static_cast<uint8_t>(last); ++id) {
    const PresetGroup g = static_cast<PresetGroup>(id);
    const std::string key = preset::group_label_key(g);
    // Looked up afresh each frame; the list holds the truth, not the box.
    bool on = std::find(groups.begin(), groups.end(), g) != groups.end();
    if (ImGui::Checkbox((std::string(i18n::tr(lang, key)) + "##g" + std::to_string(id)).c_str(), &on))
      tick_group(groups, g, on);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      const std::string_view tip = i18n::tr(lang, key + ".tip");
      widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
    }
  }
}

}  // namespace feature
