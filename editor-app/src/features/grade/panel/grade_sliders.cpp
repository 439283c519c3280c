/*
 * Builds the panel's labelled sliders on one helper that fills a TypedSliderSpec from translation
 * keys and passes it to the shared typed slider. Values are written straight into the caller's
 * grade; the two groups ignore the returned flag.
 */
#include "features/grade/panel/grade_sliders.h"

#include <imgui.h>

#include "adjust/grade.h"
#include "kit/decimal_text.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/slider_texts.h"
#include "kit/typed_slider.h"

bool grade_slider(uint8_t lang, std::string_view label_key, float& value, float min, float max, float default_value,
                  int decimals, const std::function<std::string(float)>& text, std::string_view tip_key) {
  widgets::TypedSliderSpec spec;
  spec.min = min;
  spec.max = max;
  spec.default_value = default_value;
  spec.decimals = decimals;
  // Captures the formatter by value and passes its text through decimals_in_language, so the
  // formatters need not know the language.
  spec.format = [text, lang](float v) { return decimals_in_language(text(v), lang); };
  spec.tooltip = tip_key.empty() ? std::string_view() : i18n::tr(lang, tip_key);
  spec.parser = widgets::parse_number_text;
  // An unlabelled slider still names its typing state by an empty text (not a null one).
  const std::string_view label = label_key.empty() ? std::string_view("") : i18n::tr(lang, label_key);
  return widgets::typed_slider(label, value, spec).changed;
}

void grade_global_sliders(uint8_t lang, float width, Grade& g) {
  // A height of 0 takes what is left of the region.
  ImGui::BeginChild("##grade-global", ImVec2(width, 0), false, ImGuiWindowFlags_NoScrollbar);
  grade_slider(lang, "grade.contrast", g.contrast, -1, 1, 0, 2, widgets::signed_hundredths_text, "grade.contrast.tip");
  // The pivot has a range of its own, -2 to 2, and is shown as stops.
  grade_slider(lang, "grade.pivot", g.pivot, -2, 2, 0, 2, widgets::stops_value_text, "grade.pivot.tip");
  grade_slider(lang, "grade.saturation", g.saturation, -1, 1, 0, 2, widgets::signed_hundredths_text,
               "grade.saturation.tip");
  // Density starts at 0, unlike its neighbours, which run to -1.
  grade_slider(lang, "grade.density", g.density, 0, 1, 0, 2, widgets::signed_hundredths_text, "grade.density.tip");
  ImGui::EndChild();
}

void grade_side_sliders(uint8_t lang, Grade& g) {
  // Intensity defaults to 1, the top of its range, and skin protection to 0.6.
  grade_slider(lang, "grade.mix", g.mix, 0, 1, 1, 2, format_percent, "grade.mix.tip");
  grade_slider(lang, "grade.skin", g.skin, 0, 1, 0.6f, 2, format_percent, "grade.skin.tip");
}
