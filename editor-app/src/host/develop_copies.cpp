/*
 * Joins the translated labels of preset groups with commas, in the order given; an empty list
 * gives an empty string.
 */
#include "host/develop_copies.h"

#include "kit/i18n.h"

namespace feature {

std::string group_labels(uint8_t lang, const std::vector<PresetGroup>& groups) {
  std::string out;
  for (PresetGroup g : groups) {
    if (!out.empty()) out += ", ";
    out += i18n::tr(lang, preset::group_label_key(g));
  }
  return out;
}

}  // namespace feature
