/*
 * Computes mask coverage at one point. value picks the shape's function by tag and forces the
 * result into 0..1; coverage then folds the values of the parts together in order. Each shape or
 * brush stroke turns the point into a position along a falloff band, which fade converts to a
 * strength. px widens bands narrower than a pixel, so hard edges are still smoothed.
 */
#include "rawmask/coverage.h"

#include <algorithm>
#include <cmath>

namespace rawmask {

namespace {

// NaN-safe: a NaN on either side gives the other.
float at_least(float v, float lo) { return v > lo ? v : lo; }
float at_most(float v, float hi) { return v < hi ? v : hi; }
// A NaN gives lo.
float clamp_safe(float v, float lo, float hi) { return v > lo ? at_most(v, hi) : lo; }

float smooth01(float t) {
  const float u = clamp_safe(t, 0.0f, 1.0f);
  return u * u * (3.0f - 2.0f * u);
}

// The fall from full to nothing as t goes from 0 to 1; a NaN place (geometry read from a file) acts nowhere.
float fade(float t) { return std::isnan(t) ? 0.0f : 1.0f - smooth01(t); }

// Infinities become 0 as well, not the nearer limit.
float finite01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

float linear_value(const Linear& l, Point p, float px) {
  const float dx = l.b.x - l.a.x, dy = l.b.y - l.a.y;
  const float d = std::hypot(dx, dy);
  const bool flat = !(d > 1e-9f);
  const float ux = flat ? 0.0f : dx / d, uy = flat ? 1.0f : dy / d;
  const float along = (p.x - l.a.x) * ux + (p.y - l.a.y) * uy;
  const float span = at_least(d, px);
  // When a and b are closer than px, the wider band is shifted to stay centred between them: d = 0
  // and px = 0.001 give a ramp from -0.0005 to 0.0005. Otherwise start is 0.
  const float start = (d - span) / 2.0f;
  return fade((along - start) / span);
}

float radial_value(const Radial& r, Point p, float px) {
  const float rx = at_least(r.radii.x, px), ry = at_least(r.radii.y, px);
  const float c = std::cos(r.angle), s = std::sin(r.angle);
  const float qx = p.x - r.center.x, qy = p.y - r.center.y;
  const float u = qx * c + qy * s, v = -qx * s + qy * c;
  const float d = std::sqrt((u / rx) * (u / rx) + (v / ry) * (v / ry));
  const float f = clamp_safe(r.feather, 0.0f, 1.0f);
  const float band = at_most(at_least(f, px / std::min(rx, ry)), 1.0f);
  // d is 1 on the ellipse. Feather 0 with px / radius = 0.1 gives band 0.1 and outer 1.05, so the
  // fade runs from 0.95 to 1.05, centred on the edge.
  const float outer = 1.0f + (band - f) / 2.0f;
  return fade((d - (outer - band)) / band);
}

float segment_distance(Point p, Point a, Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float dd = dx * dx + dy * dy;
  const float t = dd > 0.0f ? clamp_safe(((p.x - a.x) * dx + (p.y - a.y) * dy) / dd, 0.0f, 1.0f) : 0.0f;
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

float brush_value(const Brush& b, Point p, float px) {
  if (!b.strokes) return 0.0f;
  float v = 0.0f;
  for (const Stroke& st : *b.strokes) {
    if (st.points.empty()) continue;
    const float r = at_least(st.r, px);
    const float f = clamp_safe(st.feather, 0.0f, 1.0f);
    const float band = at_most(at_least(f, px / r), 1.0f);
    const float outer = 1.0f + (band - f) / 2.0f;
    float dist = INFINITY;
    const size_t n = st.points.size();
    for (size_t i = 0; i < n; ++i) {
      // The nearest segment decides, so a stroke crossing itself does not build up. A single point
      // is measured as a segment of no length, a round dab.
      const float d = segment_distance(p, st.points[i], st.points[n > 1 && i + 1 < n ? i + 1 : i]);
      if (d < dist) dist = d;
      if (n > 1 && i + 2 == n) break;
    }
    if (!(dist < outer * r)) continue;
    const float w = fade((dist / r - (outer - band)) / band);
    if (!(w > 0.0f)) continue;
    const float a = clamp_safe(st.flow, 0.0f, 1.0f) * w, density = clamp_safe(st.density, 0.0f, 1.0f);
    // Painting moves v toward density and never lowers it: v = 0.2, a = 0.5 and density 0.8 give
    // 0.5. Erasing scales v down, so stroke order matters.
    if (st.erase)
      v = v * (1.0f - a * density);
    else
      v = v + a * at_least(density - v, 0.0f);
  }
  return v;
}

}  // namespace

float value(const Shape& shape, Point p, float px) {
  float v = 0.0f;
  if (shape.tag == 1)
    v = radial_value(shape.radial, p, px);
  else if (shape.tag == 2)
    v = brush_value(shape.brush, p, px);
  else
    v = linear_value(shape.linear, p, px);
  return finite01(v);
}

float coverage(const Mask& mask, Point p, float px) {
  float v = 0.0f;
  for (size_t i = 0; i < mask.parts.size(); ++i) {
    const Part& part = mask.parts[i];
    float k = value(part.shape, p, px);
    if (part.invert) k = 1.0f - k;
    if (i == 0) {
      v = at_least(k, 0.0f);
      continue;
    }
    // With v = 0.8 and k = 0.25, subtract gives 0.6, intersect 0.2 and the default 0.8.
    switch (part.mode) {
      case PartMode::Subtract: v = v * (1.0f - k); break;
      case PartMode::Intersect: v = v * k; break;
      default: v = std::max(v, k);
    }
  }
  return finite01(v);
}

}  // namespace rawmask
