/*
 * Carries a feathering from the current selection to its result. The outer feather is taken off
 * first; that base and the preferences give the starting width, side and preview size, and the
 * base then serves both the preview, as coverage, and the selection that is applied. Working from
 * the base keeps a second feathering from stacking on the first. Nothing is stored between calls,
 * so the caller passes the preview size and scale on unchanged. Widths are document pixels and are
 * scaled only for the preview plane.
 */
#include "features/feather/feather_logic.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "selection/feather.h"
#include "selection/trace.h"

namespace featherui {

namespace {

// Mirrors around 1: 0 and 2 swap, 1 stays. The enum's numbering is therefore part of the rule, and
// reordering it would change the result silently.
FeatherSide mirrored(FeatherSide s) { return static_cast<FeatherSide>(2 - static_cast<uint8_t>(s)); }

// Abramowitz and Stegun 7.1.26: five terms are plenty for a ramp of grey bytes.
double erf5(double x) {
  // The polynomial holds for x >= 0 only; erf is odd, so the sign is taken off here and put back
  // at the end.
  const double sign = x < 0 ? -1.0 : 1.0;
  x = std::fabs(x);
  const double t = 1.0 / (1.0 + 0.3275911 * x);
  const double poly = t * (0.2548296 + t * (-0.2844967 + t * (1.4214137 + t * (-1.4531520 + t * 1.0614054))));
  return sign * (1.0 - poly * std::exp(-x * x));
}

}  // namespace

FeatherBase feather_base(const Shape& selection) {
  FeatherBase b;
  const auto* f = std::get_if<Shape::Feather>(&selection.v);
  if (!f || !f->record) {
    b.shape = selection.clone();
    return b;
  }
  const Shape::FeatherRecord& r = *f->record;
  b.shape = r.shape.clone();
  b.side = r.side;
  // Inverting a feather equals feathering the inverted shape with the ramp on the other side. The
  // flag is toggled, not set, so an inner shape that was already inverted becomes plain again.
  if (selection.invert) {
    b.shape.invert = !b.shape.invert;
    b.side = mirrored(r.side);
  }
  // A width of zero, below zero or NaN stays empty, and feather_start then takes both width and
  // side from the preferences.
  if (r.width > 0.0f) b.width = r.width;
  return b;
}

FeatherStart feather_start(const FeatherBase& base, const FeatherPrefs& prefs, uint64_t width, uint64_t height) {
  FeatherStart s;
  const double longer = static_cast<double>(std::max<uint64_t>({width, height, 1}));
  if (base.width) {
    s.width = *base.width;
    s.side = base.side;
  } else {
    // A hand-edited width that is no number starts at the smallest one.
    const double w = std::isfinite(prefs.width) ? std::round(static_cast<double>(prefs.width) * longer) : 1.0;
    // The preference is a fraction of the longer side: 0.005 on 4000 pixels starts at 20.
    s.width = static_cast<float>(std::clamp(w, 1.0, 1e9));
    s.side = side_of(prefs.side);
  }
  // A 4000 x 3000 document gets scale 0.32 and a 1280 x 960 preview; a small document is never
  // enlarged.
  s.preview_scale = static_cast<float>(std::min(1.0, 1280.0 / longer));
  s.preview_width = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(double(width) * s.preview_scale)));
  s.preview_height = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(double(height) * s.preview_scale)));
  s.largest = static_cast<float>(std::max(50.0, longer * 0.25));
  // Also cuts the width of an existing feather: on a longer side of 1000 the end is 250, so 400
  // opens as 250.
  s.width = std::min(s.width, s.largest);
  return s;
}

FeatherPreview feather_preview(std::span<const float> base_coverage, uint64_t preview_width, uint64_t preview_height,
                               float width, float preview_scale, FeatherSide side) {
  FeatherPreview p;
  const uint64_t n = preview_width * preview_height;
  if (base_coverage.size() < n || n == 0) return p;
  std::vector<float> c(base_coverage.begin(), base_coverage.begin() + static_cast<ptrdiff_t>(n));
  feather_plane(c, preview_width, preview_height, width * preview_scale, side);
  p.width = preview_width;
  p.height = preview_height;
  p.rgba.resize(n * 4);
  for (uint64_t i = 0; i < n; ++i) {
    // NaN counts as not selected; clamp would let it through to the rounding.
    const float v = std::isnan(c[i]) ? 0.0f : std::clamp(c[i], 0.0f, 1.0f);
    uint8_t* px = &p.rgba[i * 4];
    px[0] = 255, px[1] = 40, px[2] = 40;
    // Coverage 0 gives alpha 140, 0.5 gives 70 and 1 leaves the photo clear.
    px[3] = static_cast<uint8_t>(std::clamp(std::lround((1.0f - v) * 0.55f * 255.0f), 0L, 255L));
  }
  if (auto rings = trace_contours(c, preview_width, preview_height, 0.25f)) {
    // The rings come in preview pixels: at scale 0.32, x = 640 becomes 2000. If tracing fails, the
    // veil is still returned without rings.
    const float inv = 1.0f / preview_scale;
    for (Ring& ring : *rings)
      for (ShapePoint& q : ring) q.x *= inv, q.y *= inv;
    p.rings = std::move(*rings);
  }
  return p;
}

Shape feathered_selection(const Shape& base, float width, FeatherSide side) {
  Shape inner = base.clone();
  // A base that is itself a feather (never after opening, but a caller may hand one) gives its inner shape.
  if (const auto* f = std::get_if<Shape::Feather>(&base.v); f && f->record) {
    Shape unwrapped = f->record->shape.clone();
    // Two inversions cancel out, so the flags are combined by exclusive or.
    unwrapped.invert = unwrapped.invert != base.invert;
    inner = std::move(unwrapped);
  }
  // Written as a negation so that a NaN width also gives the plain shape.
  if (!(width >= 0.5f)) return inner;
  return Shape::feather(std::move(inner), width, side);
}

uint8_t transition_grey(int k, FeatherSide side) {
  const double o = side == FeatherSide::Outward ? 2.0 : side == FeatherSide::Inward ? -2.0 : 0.0;
  const double t = ((k + 0.5) / 96.0) * 2.0 - 1.0;
  // The ramp follows the normal distribution's cumulative curve, from about 240 down to 40.
  // Centered, bar 47 gives n = -0.04 and grey 143; Outward moves the middle right, between bars 71
  // and 72.
  const double n = 4.0 * t - o;
  const double phi = (1.0 + erf5(n / std::sqrt(2.0))) / 2.0;
  return static_cast<uint8_t>(std::clamp(40.0 + 200.0 * (1.0 - phi), 0.0, 255.0));
}

}  // namespace featherui
