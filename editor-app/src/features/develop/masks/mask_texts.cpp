/*
 * Turns part kinds, part modes, mask names and slider values into the glyphs, translation keys and
 * texts that the mask controls show. No state is kept, and a kind or mode that is not tested for
 * falls through to linear or Add.
 */
#include "features/develop/masks/mask_texts.h"

#include <cmath>
#include <cstdio>

#include "base/settings_text.h"
#include "kit/i18n.h"

namespace maskui {

uint32_t kind_glyph(uint8_t kind) {
  return kind == 1 ? GLYPH_RADIAL : kind == 2 ? GLYPH_BRUSH : GLYPH_LINEAR;
}
std::string_view kind_label_key(uint8_t kind) {
  return kind == 1 ? "mask.part.radial" : kind == 2 ? "mask.part.brush" : "mask.part.linear";
}
std::string_view new_kind_key(uint8_t kind) {
  return kind == 1 ? "mask.new.radial" : kind == 2 ? "mask.new.brush" : "mask.new.linear";
}
std::string_view drawing_key(uint8_t kind) {
  return kind == 1 ? "mask.drawing.radial" : kind == 2 ? "mask.drawing.brush" : "mask.drawing.linear";
}
uint32_t mode_glyph(rawmask::PartMode mode) {
  return mode == rawmask::PartMode::Subtract ? GLYPH_SUB : mode == rawmask::PartMode::Intersect ? GLYPH_AND : GLYPH_ADD;
}
std::string_view mode_key(rawmask::PartMode mode) {
  return mode == rawmask::PartMode::Subtract    ? "mask.mode.sub"
         : mode == rawmask::PartMode::Intersect ? "mask.mode.and"
                                                : "mask.mode.add";
}
// Goes round from Add to Subtract to Intersect and back, so three presses end where they began.
rawmask::PartMode next_mode(rawmask::PartMode mode) {
  switch (mode) {
    case rawmask::PartMode::Add: return rawmask::PartMode::Subtract;
    case rawmask::PartMode::Subtract: return rawmask::PartMode::Intersect;
    default: return rawmask::PartMode::Add;
  }
}

std::string trimmed(std::string_view s) { return std::string(settings_text::trim(s)); }

// Trimming only decides whether the name counts as empty; a real name comes back with its outer
// spaces. Index 1 without a name is numbered 2.
std::string displayed_name(uint8_t lang, const rawmask::Mask& mask, size_t index) {
  if (!trimmed(mask.name).empty()) return mask.name;
  return i18n::tr_args(lang, "mask.name", {std::to_string(index + 1)});
}

// The digits come from the absolute value and the sign is put in front, so printf's own hyphen
// does not show: -12.5 with one decimal gives U+2212 and then "12.5".
std::string signed_value(float v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(static_cast<double>(v)));
  return std::string(v < 0.0f ? "\xE2\x88\x92" : "+") + buf;
}

}  // namespace maskui
