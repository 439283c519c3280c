// The paint bucket's group in the options bar: the Paint Bucket and Gradient switch, tolerance, opacity, the
// fill's switches and the hint.
#include <imgui.h>

#include <string_view>

#include "features/paint/bucket_tool.h"
#include "kit/bar_field.h"
#include "kit/compact_fraction_field.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "settings/tool_option_ranges.h"
#include "parts/option_parts.h"
#include "parts/tool_toggle.h"

// The controls write straight into the settings, and bucket_fill_click reads the same values at
// the next click. A change therefore counts from that click on and leaves fills already made
// alone.
void bucket_group(feature::Context& cx) {
  Settings& s = cx.settings();
  const uint8_t lang = cx.lang();
  bucket_variant_switch(cx);
  const std::string_view tol = i18n::tr(lang, "opt.tolerance");
  options::caption(tol);
  // The click hands the tolerance on as it stands, so the limits given here are the ones that
  // bound a value set in the bar. The opacity below is clamped once more when it is used.
  widgets::bar_field(tol, s.bucket_tolerance,
                     {TOLERANCE_RANGE.min, TOLERANCE_RANGE.max, false, false, 96.0f, widgets::plain_text,
                      widgets::slider_tip()});
  options::next(10.0f);
  widgets::compact_fraction_field(i18n::tr(lang, "opt.opacity"), {}, s.bucket_opacity);
  options::next(0.0f);
  options::separator();
  ImGui::Checkbox(i18n::tr(lang, "opt.antialias").data(), &s.bucket_anti_alias);
  options::hover_tip(i18n::tr(lang, "opt.antialias.tip"));
  options::next();
  ImGui::Checkbox(i18n::tr(lang, "opt.contiguous").data(), &s.bucket_contiguous);
  options::hover_tip(i18n::tr(lang, "opt.contiguous.tip"));
  options::next();
  // The mixer's options have a checkbox with the same text; the pushed id gives this one an
  // identity of its own.
  ImGui::PushID("bucket-all");
  ImGui::Checkbox(i18n::tr(lang, "clone.sample.all").data(), &s.bucket_all_layers);
  ImGui::PopID();
  options::hover_tip(i18n::tr(lang, "bucket.all.tip"));
  options::next();
  options::separator();
  options::hint(i18n::tr(lang, "opt.bucket.hint"));
}
