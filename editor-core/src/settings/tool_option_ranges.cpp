/*
 * Replaces option values that are not a number, either one at a time with clamping or across a
 * whole Settings without it.
 */
#include "settings/tool_option_ranges.h"

#include <algorithm>
#include <cmath>

float mend_option(float value, OptionRange range, float fallback) {
  // Must precede the clamp: comparisons with NaN are false, so clamp would return the NaN.
  if (std::isnan(value)) return fallback;
  return std::clamp(value, range.min, range.max);
}

namespace {

// Infinities and out-of-range numbers pass through unchanged.
void mend(float& v, float fallback) {
  if (std::isnan(v)) v = fallback;
}

void mend_brush(BrushValues& b) {
  // Each element falls back to the default at its own index.
  for (size_t i = 0; i < b.size(); ++i) mend(b[i], DEFAULT_BRUSH[i]);
}

}  // namespace

void mend_tool_options(Settings& s) {
  const Settings d;  // the defaults of the fields below do not depend on the system
  mend_brush(s.brush);
  for (auto& [name, brush] : s.brushes) mend_brush(brush);
  mend(s.mixer_wet, d.mixer_wet);
  mend(s.mixer_load, d.mixer_load);
  mend(s.mixer_mix, d.mixer_mix);
  mend(s.tone_exposure, d.tone_exposure);
  mend(s.mag_width, d.mag_width);
  mend(s.mag_contrast, d.mag_contrast);
  mend(s.mag_frequency, d.mag_frequency);
  mend(s.bucket_tolerance, d.bucket_tolerance);
  mend(s.bucket_opacity, d.bucket_opacity);
  mend(s.gradient.opacity, 1.0f);
}
