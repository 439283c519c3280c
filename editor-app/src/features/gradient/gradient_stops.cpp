/*
 * Converts between the flat stop arrays kept in the settings and the Gradient that is drawn and
 * rendered. One direction builds a gradient from the current source, the other overwrites the
 * stored lists, and freezing a swatch source runs both in turn.
 */
#include <algorithm>

#include "features/gradient/gradient_preview.h"

Gradient to_gradient(const GradientSettings& g, const float main[3], const float secondary[3]) {
  const std::array<float, 3> a{main[0], main[1], main[2]}, b{secondary[0], secondary[1], secondary[2]};
  Gradient out;
  switch (g.source) {
    case GradientSource::Custom:
      for (const ColorStopValues& c : g.colors) out.color_stops.push_back({c[0], {c[1], c[2], c[3]}, c[4]});
      for (const AlphaStopValues& o : g.alphas) out.opacity_stops.push_back({o[0], o[1], o[2]});
      break;
    case GradientSource::SwatchToClear:
      out = Gradient::two_colors(a, a);
      out.opacity_stops[1].opacity = 0.0f;
      break;
    case GradientSource::Swatches:
    default: out = Gradient::two_colors(a, b); break;
  }
  // The cap comes before the narrowing: a stored 256 becomes 2, where a bare cast would give 0.
  out.interp = static_cast<uint8_t>(std::min<uint64_t>(g.interp, 2));
  return out.normalized();
}

void set_custom_stops(GradientSettings& g, const Gradient& gradient) {
  g.colors.clear();
  g.alphas.clear();
  for (const ColorStop& c : gradient.color_stops)
    g.colors.push_back({c.position, c.color[0], c.color[1], c.color[2], c.midpoint});
  for (const OpacityStop& o : gradient.opacity_stops) g.alphas.push_back({o.position, o.opacity, o.midpoint});
}

void make_custom(GradientSettings& g, const float main[3], const float secondary[3]) {
  if (g.source == GradientSource::Custom) return;
  // The source must still be the old one here, as to_gradient chooses by it.
  set_custom_stops(g, to_gradient(g, main, secondary));
  g.source = GradientSource::Custom;
}
