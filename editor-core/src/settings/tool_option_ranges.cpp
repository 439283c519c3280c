#include "settings/tool_option_ranges.h"

#include <algorithm>
#include <cmath>

float mend_option(float value, OptionRange range, float fallback) {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, range.min, range.max);
}

namespace {

void mend_brush(BrushValues& b) {
  // The flow of a kept brush may be the mixer's 0, so the brush keeps the wider of its two ranges.
  b[0] = mend_option(b[0], BRUSH_SIZE_RANGE, DEFAULT_BRUSH[0]);
  b[1] = mend_option(b[1], FRACTION_RANGE, DEFAULT_BRUSH[1]);
  b[2] = mend_option(b[2], FRACTION_RANGE, DEFAULT_BRUSH[2]);
}

}  // namespace

void mend_tool_options(Settings& s) {
  const Settings d;  // the defaults of the fields below do not depend on the system
  mend_brush(s.brush);
  for (auto& [name, brush] : s.brushes) mend_brush(brush);
  s.mixer_wet = mend_option(s.mixer_wet, FRACTION_RANGE, d.mixer_wet);
  s.mixer_load = mend_option(s.mixer_load, FRACTION_RANGE, d.mixer_load);
  s.mixer_mix = mend_option(s.mixer_mix, FRACTION_RANGE, d.mixer_mix);
  s.tone_exposure = mend_option(s.tone_exposure, FRACTION_RANGE, d.tone_exposure);
  s.mag_width = mend_option(s.mag_width, MAG_WIDTH_RANGE, d.mag_width);
  s.mag_contrast = mend_option(s.mag_contrast, FRACTION_RANGE, d.mag_contrast);
  s.mag_frequency = mend_option(s.mag_frequency, MAG_FREQUENCY_RANGE, d.mag_frequency);
  s.bucket_tolerance = mend_option(s.bucket_tolerance, TOLERANCE_RANGE, d.bucket_tolerance);
  s.bucket_opacity = mend_option(s.bucket_opacity, FRACTION_RANGE, d.bucket_opacity);
  s.gradient.opacity = mend_option(s.gradient.opacity, FRACTION_RANGE, 1.0f);
}
