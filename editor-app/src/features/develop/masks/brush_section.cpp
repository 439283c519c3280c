/*
 * Draws the mask brush's controls and writes changes straight into the caller's MaskBrush. The
 * brush keeps its size as a fraction of the photo's longer side and the other slider values as 0
 * to 1. Each slider therefore works on a local value in pixels or percent, which is converted back
 * and clamped only when it moved.
 */
#include "features/develop/masks/brush_section.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"

namespace maskui {

namespace {

std::string whole(float v, const char* unit) {
  char buf[64];
  // Rounding concerns the shown text only; the slider's value keeps its fraction.
  std::snprintf(buf, sizeof buf, "%.0f %s", static_cast<double>(v), unit);
  return buf;
}

// A slider on a shown value; true when it changed it.
bool slide(uint8_t lang, std::string_view label, std::string_view tip, float& shown, float min, float max, float def,
           const char* unit, bool logarithmic = false) {
  widgets::TypedSliderSpec spec;
  spec.min = min;
  spec.max = max;
  spec.default_value = def;
  spec.decimals = 0;
  spec.format = [unit](float v) { return whole(v, unit); };
  spec.tooltip = i18n::tr(lang, tip);
  spec.parser = widgets::parse_number_text;
  spec.logarithmic = logarithmic;
  return widgets::typed_slider(i18n::tr(lang, label), shown, spec).changed;
}

}  // namespace

SizeRange brush_size_range(float longer) {
  // The low end stays at 1 pixel or more, since a logarithmic track cannot sensibly begin at zero,
  // and the high end lies at least one pixel above it, so the range is never empty.
  const float lo = std::max(feature::MASK_BRUSH_MIN * longer, 1.0f);
  return {lo, std::max(feature::MASK_BRUSH_MAX * longer, lo + 1.0f)};
}

void mask_brush_section(uint8_t lang, feature::MaskBrush& brush, float longer) {
  // Raising the side to 1 keeps the division by it below away from zero.
  const float l = std::max(longer, 1.0f);
  ImGui::PushID("mask-brush");
  const SizeRange range = brush_size_range(l);
  // On a 4000 pixel side a size of 0.06 is shown as 240 px, which is also the slider's default
  // there.
  float size = brush.size * l;
  if (slide(lang, "mask.brush.size", "mask.brush.size.tip", size, range.min, range.max, 0.06f * l, "px", true))
    brush.size = std::clamp(size / l, feature::MASK_BRUSH_MIN, feature::MASK_BRUSH_MAX);
  // Each value goes back only when its slider moved it: x * 100 / 100 is not always x in floats.
  float feather = brush.feather * 100.0f;
  if (slide(lang, "mask.brush.feather", "mask.brush.feather.tip", feather, 0, 100, 70, "%"))
    brush.feather = std::clamp(feather / 100.0f, 0.0f, 1.0f);
  float flow = brush.flow * 100.0f;
  if (slide(lang, "mask.brush.flow", "mask.brush.flow.tip", flow, 0, 100, 100, "%"))
    brush.flow = std::clamp(flow / 100.0f, 0.0f, 1.0f);
  float density = brush.density * 100.0f;
  if (slide(lang, "mask.brush.density", "mask.brush.density.tip", density, 0, 100, 100, "%"))
    brush.density = std::clamp(density / 100.0f, 0.0f, 1.0f);
  ImGui::PushFont(widgets::font(11.5f));
  ImGui::Checkbox((std::string(i18n::tr(lang, "mask.brush.auto")) + "##mask-auto").c_str(), &brush.automatic);
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) {
    const std::string_view t = i18n::tr(lang, "mask.brush.auto.tip");
    widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
  }
  ImGui::PopID();
}

}  // namespace maskui
