/*
 * Turns a crop ratio into its display text and offers a fixed list of choices, writing a clicked
 * one into the caller's value.
 */
#include "features/crop/crop_ratio.h"

#include <imgui.h>

#include "kit/i18n.h"

namespace options {

std::string crop_ratio_label(uint8_t lang, const CropRatio& ratio) {
  switch (ratio.tag) {
    case CropRatio::Tag::Free: return std::string(i18n::tr(lang, "crop.ratio.free"));
    case CropRatio::Tag::Original: return std::string(i18n::tr(lang, "crop.ratio.original"));
    case CropRatio::Tag::Fixed: return std::to_string(ratio.width) + " : " + std::to_string(ratio.height);
  }
  return {};
}

// Built at the first call and kept for the program's life, so the returned reference stays valid.
const std::vector<CropRatio>& crop_ratio_choices() {
  static const std::vector<CropRatio> list{
      CropRatio{CropRatio::Tag::Free, 0, 0}, CropRatio{CropRatio::Tag::Original, 0, 0}, CropRatio::fixed(1, 1),
      CropRatio::fixed(4, 5), CropRatio::fixed(2, 3), CropRatio::fixed(3, 2), CropRatio::fixed(4, 3),
      CropRatio::fixed(16, 9)};
  return list;
}

// A ratio outside the list, such as 5 : 4 after a swap, marks no row; a click on the marked row
// changes nothing.
void crop_ratio_list(uint8_t lang, CropRatio& ratio) {
  for (const CropRatio& r : crop_ratio_choices()) {
    // Free and Original compare by kind alone; fixed ratios by their two numbers.
    const bool same = r.tag == ratio.tag && (r.tag != CropRatio::Tag::Fixed || r == ratio);
    const std::string text = crop_ratio_label(lang, r);
    if (ImGui::Selectable(text.c_str(), same) && !same) ratio = r;
  }
}

}  // namespace options
