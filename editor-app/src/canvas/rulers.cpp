/*
 * Turns a unit, a resolution and a zoom into ruler ticks and paints them along two edges of the
 * panel. ruler_scale picks a 1-2-5 step from the points per unit, and ruler_ticks walks
 * subdivision indices over a screen range with that scale. draw_rulers runs it once per strip; the
 * strips are the gap between panel and canvas that canvas_rect_with_rulers opens.
 */
#include "canvas/rulers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>


double pixels_per_unit(RulerUnit unit, double ppi) {
  switch (unit) {
    case RulerUnit::Px: return 1.0;
    case RulerUnit::Cm: return ppi / 2.54;
    case RulerUnit::In: return ppi;
  }
  return 1.0;
}

const char* ruler_unit_abbreviation(RulerUnit unit) {
  switch (unit) {
    case RulerUnit::Px: return "px";
    case RulerUnit::Cm: return "cm";
    case RulerUnit::In: return "in";
  }
  return "px";
}

RulerUnit next_ruler_unit(RulerUnit unit) {
  switch (unit) {
    case RulerUnit::Px: return RulerUnit::Cm;
    case RulerUnit::Cm: return RulerUnit::In;
    case RulerUnit::In: return RulerUnit::Px;
  }
  return RulerUnit::Px;
}

// With s = 0.5 the target is 128 units, so the candidates run 100, 200 and stop: major 200 is 100
// points wide, cut in 4 steps of 50 units.
RulerScale ruler_scale(double ppu, float zoom) {
  RulerScale r;
  r.s = ppu * static_cast<double>(zoom);
  // A major step should span at least 64 screen points; the floor on s keeps a zero scale from
  // dividing by zero.
  const double target = 64.0 / std::max(r.s, 0.000001);
  double power = std::pow(10.0, std::floor(std::log10(target)));
  static const int leads[3] = {1, 2, 5};
  double major = power;
  int lead = 1;
  for (int k = 0; k < 3 * 40; ++k) {
    lead = leads[k % 3];
    major = lead * power;
    // The slack accepts a step of 100 when rounding has put the target a hair above it, instead of
    // jumping to 200.
    if (major >= 0.999 * target) break;
    if (k % 3 == 2) power *= 10.0;
  }
  r.major = major;
  r.leading = lead;
  const double m = major * r.s;
  // Takes the first divisor that leaves 5 points between minor ticks. The lists follow the leading
  // digit so that minor ticks fall on round values: 2 in 4 gives 0.5, 5 in 5 gives 1.
  auto first = [&](std::initializer_list<int> ns) {
    for (int n : ns)
      if (m / n >= 5.0) return n;
    return 1;
  };
  r.subdivisions = lead == 1 ? first({10, 5, 2}) : lead == 2 ? first({4, 2}) : first({5});
  // A tolerance keeps exact powers of ten (0.1) from a ceiling one too high.
  r.decimals = major >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(major) - 1e-9));
  return r;
}

std::string format_ruler_number(double value, int decimals, uint8_t language) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::max(decimals, 0), value);
  std::string t(buf);
  // Only a number with a point is trimmed; otherwise "100" would lose its zeros and read "1".
  if (t.find('.') != std::string::npos) {
    while (!t.empty() && t.back() == '0') t.pop_back();
    while (!t.empty() && t.back() == '.') t.pop_back();
  }
  // A small negative such as -0.04 at one decimal prints as "-0.0" and is trimmed to "-0".
  if (t == "-0") t = "0";
  // Comes last because the trimming above looks for a point.
  if (language == 0) std::replace(t.begin(), t.end(), '.', ',');
  return t;
}

// Casting a double outside the integer's range is undefined, so the limits are tested first.
static int64_t sat_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9.2233720368547758e18) return INT64_MIN;
  if (v >= 9.2233720368547758e18) return INT64_MAX;
  return static_cast<int64_t>(v);
}

std::vector<RulerTick> ruler_ticks(const RulerScale& scale, float o, float lo, float hi, uint8_t language) {
  std::vector<RulerTick> out;
  const int n = std::max(scale.subdivisions, 1);
  const double v = scale.major / n;
  const int64_t i0 = sat_i64(std::floor((lo - o) / scale.s / v));
  const int64_t i1 = sat_i64(std::ceil((hi - o) / scale.s / v));
  // A ruler is a few hundred points long; a span beyond this is a broken mapping, not ticks to draw.
  if (i1 < i0 || i1 - i0 > 100000) return out;
  for (int64_t i = i0; i <= i1; ++i) {
    // The second modulo makes negative indices count on evenly: with n = 4, index -1 gives 3, not
    // -1.
    const int64_t g = ((i % n) + n) % n;
    RulerTick t;
    t.length = g == 0 ? 18.0f : (n % 2 == 0 && g == n / 2) ? 8.1f : 4.5f;
    // Computed from the index each time, so no rounding error builds up along the ruler.
    t.p = static_cast<float>(scale.s * (static_cast<double>(i) * v) + o);
    t.c = std::round(t.p) + 0.5f;
    if (g == 0) t.label = format_ruler_number(static_cast<double>(i) * v, scale.decimals, language);
    out.push_back(std::move(t));
  }
  return out;
}

RectF canvas_rect_with_rulers(RectF panel, bool rulers_shown) {
  if (!rulers_shown) return panel;
  return {panel.x0 + RULER_THICKNESS, panel.y0 + RULER_THICKNESS, panel.x1, panel.y1};
}

void draw_rulers(ImDrawList* dl, const RulerFrame& f) {
  const ImU32 fill = IM_COL32(47, 47, 47, 255), sep = IM_COL32(66, 66, 66, 255), ink = IM_COL32(156, 156, 156, 255);
  const RectF top{f.canvas.x0, f.panel.y0, f.panel.x1, f.canvas.y0};
  const RectF left{f.panel.x0, f.canvas.y0, f.canvas.x0, f.panel.y1};
  const RectF corner{f.panel.x0, f.panel.y0, f.canvas.x0, f.canvas.y0};
  for (const RectF& r : {top, left, corner}) dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, fill);
  dl->AddLine({f.panel.x0, f.canvas.y0 - 0.5f}, {f.panel.x1, f.canvas.y0 - 0.5f}, sep, 1.0f);
  dl->AddLine({f.canvas.x0 - 0.5f, f.panel.y0}, {f.canvas.x0 - 0.5f, f.panel.y1}, sep, 1.0f);
  ImFont* font = ImGui::GetFont();
  for (const RulerTick& t : ruler_ticks(f.scale, f.origin.x, top.x0, top.x1, f.language)) {
    dl->AddLine({t.c, top.y1 - t.length}, {t.c, top.y1}, ink, 1.0f);
    if (!t.label.empty()) dl->AddText(font, 10.0f, {t.p + 3.0f, top.y0 + 1.0f}, ink, t.label.c_str());
  }
  for (const RulerTick& t : ruler_ticks(f.scale, f.origin.y, left.y0, left.y1, f.language)) {
    dl->AddLine({left.x1 - t.length, t.c}, {left.x1, t.c}, ink, 1.0f);
    float y = t.p + 2.0f;
    // The left ruler stacks its label one character per 9 points, each centred 5 points from the
    // strip's edge.
    for (char ch : t.label) {
      const char s[2] = {ch, 0};
      const float w = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, s).x;
      dl->AddText(font, 10.0f, {left.x0 + 5.0f - w * 0.5f, y}, ink, s);
      y += 9.0f;
    }
  }
  if (f.pointer && f.canvas.contains(*f.pointer)) {
    dl->AddLine({f.pointer->x, f.panel.y0}, {f.pointer->x, f.canvas.y0}, IM_COL32(240, 166, 58, 255), 1.0f);
    dl->AddLine({f.panel.x0, f.pointer->y}, {f.canvas.x0, f.pointer->y}, IM_COL32(240, 166, 58, 255), 1.0f);
  }
  const char* unit = ruler_unit_abbreviation(f.unit);
  const ImVec2 us = font->CalcTextSizeA(9.0f, FLT_MAX, 0.0f, unit);
  dl->AddText(font, 9.0f, {(corner.x0 + corner.x1 - us.x) * 0.5f, (corner.y0 + corner.y1 - us.y) * 0.5f}, ink, unit);
}
