/*
 * Turns a set of grading controls into a lookup grid of encoded colours, and supplies the
 * comparison, hashing and curve evaluation that go with those controls. The bake first derives
 * per-grade constants, then runs one evaluation per grid point in parallel, with the constants
 * shared read-only by the chunks. Each point passes through a fixed chain: qualifier weight,
 * optional cube, wheels, tonal zones, contrast, OKLCh adjustments, gamut scaling, and a final
 * blend with the input. The order matters, because later stages read luminance, hue and chroma
 * produced by earlier ones.
 */
#include "adjust/grade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adjust/adjust_color.h"
#include "adjust/adjust_fields.h"
#include "adjust/cube.h"
#include "adjust/grade_maps.h"
#include "base/numeric.h"
#include "raster/pool.h"

namespace {


inline float smooth(float t) {
  float u = clamp01(t);
  return u * u * (3.0f - 2.0f * u);
}
inline float wrap360(float d) {
  float r = std::fmod(d, 360.0f);
  return r < 0 ? r + 360.0f : r;
}
// Folds an angle into -180..180 so that it works as a signed shortest turn: 350 becomes -10.
inline float wrap180(float d) {
  float r = wrap360(d);
  return r > 180.0f ? r - 360.0f : r;
}
// Stretches only the positive side. As 1 + kgain(v), a curve value of -1 gives factor 0 and +1
// gives 2.5.
inline float kgain(float v) { return v < 0 ? v : 1.5f * v; }

constexpr float AXIS = 0.866025388f;
// Spreads a 2D wheel position over three axes 120 degrees apart. The three results sum to zero, so
// a tint raises some channels by as much as it lowers others.
inline Vec3 project(float x, float y) { return {x, -0.5f * x + AXIS * y, -0.5f * x - AXIS * y}; }

}  // namespace

const char* harmony_name(Harmony h) {
  switch (h) {
    case Harmony::Off: return "Off";
    case Harmony::Monochrome: return "Monochrome";
    case Harmony::Analogous: return "Analogous";
    case Harmony::Complementary: return "Complementary";
    case Harmony::SplitComplementary: return "SplitComplementary";
    case Harmony::Triad: return "Triad";
    case Harmony::Tetrad: return "Tetrad";
  }
  return "Off";
}

bool Grade::operator==(const Grade& o) const { return fields::equal(*this, o); }
bool operator==(const Qualifier& a, const Qualifier& b) { return fields::equal(a, b); }
uint64_t Grade::content_hash() const { return fields::content_hash(*this); }

std::string Grade::key_text() const {
  std::string s;
  fields::append_key_text(s, *this);
  return s;
}

// Works on a copy in which settings that have no effect by themselves are reset, then compares it
// with a fresh grade. The zone ranges only place the zones, the pivot only serves contrast, and
// skin, mix and qualifier only limit other changes.
bool grade_is_default(const Grade& g) {
  Grade c = g;
  c.low_range = -1.5f;
  c.high_range = 1.5f;
  c.pivot = 0;
  c.skin = 0.6f;
  c.mix = 1.0f;
  c.qualifier = Qualifier{};
  // Harmony that is off or without strength does nothing, so a leftover hue or strength must not
  // make the grade count as changed.
  if (c.harmony == Harmony::Off || c.harmony_strength <= 0) {
    c.harmony = Harmony::Off;
    c.harmony_hue = 55;
    c.harmony_strength = 0.5f;
  }
  if (c.lut.id == 0 || c.lut.mix <= 0) c.lut = LutRef{};
  return c == Grade{};
}

// Cubic Hermite interpolation between the two points around x, with limited tangents. No points
// give 0 and a single point gives a constant. Points must be in ascending x, since the search
// below takes the last one at or before x.
float GradeCurve::eval(float x, bool periodic) const {
  if (n == 0) return 0;
  if (n == 1) return std::fmin(std::fmax(pts[0].y, -1.0f), 1.0f);
  const int m = static_cast<int>(std::min<uint64_t>(n, 12));
  if (periodic) {
    x = std::fmod(x, 1.0f);
    if (x < 0) x += 1.0f;
  } else {
    if (x <= pts[0].x) return std::fmin(std::fmax(pts[0].y, -1.0f), 1.0f);
    if (x >= pts[m - 1].x) return std::fmin(std::fmax(pts[m - 1].y, -1.0f), 1.0f);
  }
  // Stays -1 when a periodic x lies before the first point; P(-1) then supplies the last point,
  // one period earlier.
  int i = -1;
  for (int k = m - 1; k >= 0; --k)
    if (pts[k].x <= x) {
      i = k;
      break;
    }
  auto P = [&](int j) -> GradePoint {
    if (periodic) {
      // Floor division, so negative indices wrap too: with m = 3, j = -1 gives q = -1 and r = 2,
      // the last point with its x lowered by 1.
      int q = j >= 0 ? j / m : -((-j + m - 1) / m);
      int r = j - q * m;
      GradePoint p = pts[r];
      p.x += static_cast<float>(q);
      return p;
    }
    // Beyond the ends, invented neighbours at the same height make the outer slope 0, which
    // flattens the curve at its first and last point.
    if (j < 0) return {pts[0].x - 1.0f, pts[0].y};
    if (j > m - 1) return {pts[m - 1].x + 1.0f, pts[m - 1].y};
    return pts[j];
  };
  GradePoint p0 = P(i - 1), p1 = P(i), p2 = P(i + 1), p3 = P(i + 2);
  auto width = [](float a, float b) {
    // The minimum width keeps the slopes below from dividing by zero when two points share an x.
    float w = b - a;
    return std::isnan(w) ? w : std::max(w, 1e-6f);
  };
  float h0 = width(p0.x, p1.x), h1 = width(p1.x, p2.x), h2 = width(p2.x, p3.x);
  float d0 = (p1.y - p0.y) / h0, d1 = (p2.y - p1.y) / h1, d2 = (p3.y - p2.y) / h2;
  auto tangent = [](float a, float b) {
    // Slopes of opposite sign, or a flat one, mark a peak, dip or plateau. A zero tangent there
    // keeps the curve from overshooting the point.
    if (a * b <= 0) return 0.0f;
    float avg = (a + b) / 2.0f;
    // Limits the tangent to three times the gentler slope: slopes 1 and 9 average 5 but yield 3.
    float lim = 3.0f * std::min(std::fabs(a), std::fabs(b));
    return std::fmin(std::fmax(avg, -lim), lim);
  };
  float m1 = tangent(d0, d1), m2 = tangent(d1, d2);
  float t = clamp01((x - p1.x) / h1);
  float t2 = t * t, t3 = t2 * t;
  float y = (2 * t3 - 3 * t2 + 1) * p1.y + (t3 - 2 * t2 + t) * h1 * m1 + (-2 * t3 + 3 * t2) * p2.y +
            (t3 - t2) * h1 * m2;
  return std::fmin(std::fmax(y, -1.0f), 1.0f);
}

float qualifier_key(const Qualifier& q, const std::array<float, 3>& colour, Space space) {
  if (!q.on) return 1.0f;
  Vec3 lin = adjust_color::decode_to_working(colour, space);
  Vec3 lch = grade::linear_srgb_to_oklch(lin);
  return q.key_lch(lch[0], lch[1], lch[2]);
}

namespace grade {

// Applies a matrix, cube roots, a second matrix, then a polar conversion. cbrt accepts negative
// values, so colours outside the gamut still give a result where pow would give NaN.
std::array<float, 3> linear_srgb_to_oklch(const std::array<float, 3>& c) {
  float R = c[0], G = c[1], B = c[2];
  float l = 0.41222146f * R + 0.53633255f * G + 0.051445995f * B;
  float m = 0.2119035f * R + 0.6806995f * G + 0.10739696f * B;
  float s = 0.08830246f * R + 0.28171885f * G + 0.6299787f * B;
  l = std::cbrt(l);
  m = std::cbrt(m);
  s = std::cbrt(s);
  float L = 0.21045426f * l + 0.7936178f * m - 0.004072047f * s;
  float a = 1.9779985f * l - 2.4285922f * m + 0.4505937f * s;
  float b = 0.025904037f * l + 0.78277177f * m - 0.80867577f * s;
  float C = std::sqrt(a * a + b * b);
  float h = wrap360(std::atan2(b, a) * 57.29578f);
  return {L, C, h};
}

std::array<float, 3> srgb_to_oklch(const std::array<float, 3>& rgb) {
  return linear_srgb_to_oklch({adjust_color::srgb_decode(rgb[0]), adjust_color::srgb_decode(rgb[1]),
                               adjust_color::srgb_decode(rgb[2])});
}

// Undoes the steps of linear_srgb_to_oklch in reverse order, with cubes in place of cube roots.
// The result is not clamped and may leave 0..1.
std::array<float, 3> oklch_to_linear_srgb(float L, float C, float h) {
  float hr = h * 0.0174532924f;
  float a = C * std::cos(hr), b = C * std::sin(hr);
  float l = L + 0.39633778f * a + 0.21580376f * b;
  float m = L - 0.10556135f * a - 0.06385417f * b;
  float s = L - 0.08948418f * a - 1.2914855f * b;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return {4.0767417f * l - 3.3077116f * m + 0.23096994f * s, -1.268438f * l + 2.6097574f * m - 0.34131938f * s,
          -0.0041960864f * l - 0.7034186f * m + 1.7076147f * s};
}

namespace {

// Constants derived once per bake. When tables is set, lin holds the decoded grid axis and table
// the decoded wheel result per channel, both indexed by grid coordinate; otherwise they stay empty
// and must not be read.
struct Params {
  Vec3 lift, gain, gamma, offset;
  float slope = 1, pivot_lin = 0.18f;
  std::vector<float> hues;
  float skin_hue = 0;
  bool zones_on = false;
  std::array<bool, 5> curve_on{};
  bool tables = false;
  std::vector<float> lin;
  std::array<std::vector<float>, 3> table;
};

// Points that all sit at 0 leave the colour alone, so such a curve is skipped. The negated
// comparison makes a NaN count as active.
bool curve_active(const GradeCurve& c) {
  uint64_t m = std::min<uint64_t>(c.n, 12);
  for (uint64_t i = 0; i < m; ++i)
    if (!(c.pts[i].y == 0.0f)) return true;
  return false;
}


// Lift fades out towards white: with lift 0.1 and the rest neutral, 0 becomes 0.1, 0.5 becomes
// 0.55 and 1 stays 1. The floor at 0 keeps pow away from negative bases.
inline float wheel_eval(float x, float lift, float gain, float gamma, float offset) {
  return std::pow(std::fmax(((1.0f - x) * lift + x) * gain, 0.0f), gamma) + offset;
}

// Borrows everything by reference or raw pointer, so the grade, parameters and cube must outlive
// it; bake_grade_lut holds them all while the chunks run.
struct Ctx {
  const Grade& g;
  const Params& p;
  Space space;
  uint32_t n;
  float step;
  const Cube* cube;  // null when the LUT is not active
};

// Takes grid indices rather than a colour because the precomputed tables are indexed by them.
Vec3 eval_point(const Ctx& cx, uint32_t ir, uint32_t ig, uint32_t ib) {
  const Grade& g = cx.g;
  const Params& p = cx.p;
  const Space space = cx.space;
  const Vec3 in = {static_cast<float>(ir) * cx.step, static_cast<float>(ig) * cx.step,
                  static_cast<float>(ib) * cx.step};
  // 1. Qualifier.
  float wq = 1.0f;
  if (!p.tables) {
    wq = qualifier_key(g.qualifier, in, space);
  } else if (g.qualifier.on) {
    // The same key as qualifier_key computes, but with the decoding read from the table instead of
    // repeated at each point.
    Vec3 w = adjust_color::linear_to_working({p.lin[ir], p.lin[ig], p.lin[ib]}, space);
    Vec3 lch = linear_srgb_to_oklch(w);
    wq = g.qualifier.key_lch(lch[0], lch[1], lch[2]);
  }
  // A fully excluded colour returns exactly as it came in, skipping the rest of the chain.
  if (wq <= 0) return in;
  // 2. LUT.
  Vec3 x = in;
  if (!p.tables && cx.cube) {
    Vec3 o;
    if (space == Space::Srgb || !g.lut.srgb) {
      o = cube_lookup(*cx.cube, in);
    } else {
      // The cube expects sRGB-encoded input here, so the colour goes through linear working
      // values, is looked up as sRGB, and returns the same way.
      Vec3 l = adjust_color::linear_to_working(
          {adjust_color::decode(space, clamp01(in[0])), adjust_color::decode(space, clamp01(in[1])),
           adjust_color::decode(space, clamp01(in[2]))},
          space);
      Vec3 c = {clamp01(l[0]), clamp01(l[1]), clamp01(l[2])};
      Vec3 o2 = cube_lookup(*cx.cube, {adjust_color::srgb_encode(c[0]), adjust_color::srgb_encode(c[1]),
                                      adjust_color::srgb_encode(c[2])});
      Vec3 d;
      // What clamping cut off before the lookup is added back afterwards, so values beyond 0..1
      // are not flattened at this step.
      for (int k = 0; k < 3; ++k) d[k] = adjust_color::srgb_decode(clamp01(o2[k])) + (l[k] - c[k]);
      Vec3 back = adjust_color::working_to_linear(d, space);
      for (int k = 0; k < 3; ++k) o[k] = adjust_color::encode(space, clamp01(back[k]));
    }
    float lm = std::fmin(g.lut.mix, 1.0f);
    for (int k = 0; k < 3; ++k) x[k] = in[k] + (o[k] - in[k]) * lm;
  }
  // 3. Wheels.
  Vec3 lin;
  if (p.tables) {
    lin = {p.table[0][ir], p.table[1][ig], p.table[2][ib]};
  } else {
    for (int c = 0; c < 3; ++c) {
      float w = wheel_eval(x[c], p.lift[c], p.gain[c], p.gamma[c], p.offset[c]);
      // Only the part within 0..1 is decoded and the excess is added linearly: 1.1 becomes
      // decode(1) + 0.1. bake_grade_lut fills its tables with the same formula, and the two must
      // stay in step.
      float cw = clamp01(w);
      lin[c] = adjust_color::decode(space, cw) + (w - cw);
    }
  }
  // 4. To working.
  Vec3 rgb = adjust_color::linear_to_working(lin, space);
  // 5. Zones.
  float Y = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
  // Stops relative to 0.18: a luminance of 0.36 gives 1. The floor keeps the logarithm finite for
  // black and negative values.
  float ev = std::log2(std::fmax(Y, 1e-6f) / 0.18f);
  // Position within a transition 2.4 stops wide centred on the edge: an edge of -1.5 runs from
  // -2.7 to -0.3.
  auto tz = [&](float edge) { return (ev - (edge - 1.2f)) / 2.4f; };
  float ws = 1.0f - smooth(tz(g.low_range));
  float wh = smooth(tz(g.high_range));
  // The midtones get what the other two leave, floored at 0 for when the ranges overlap. The
  // weights are needed even with zones_on false, as the chroma factor reads them.
  float wm = std::fmax(1.0f - ws - wh, 0.0f);
  if (p.zones_on) {
    Vec3 ps = project(g.shadows.x, g.shadows.y), pm = project(g.midtones.x, g.midtones.y),
        ph = project(g.highlights.x, g.highlights.y);
    for (int c = 0; c < 3; ++c) {
      float e = ws * (0.5f * ps[c] + g.shadows.exposure) + wm * (0.5f * pm[c] + g.midtones.exposure) +
                wh * (0.5f * ph[c] + g.highlights.exposure);
      rgb[c] *= std::exp2(e);
    }
  }
  // 6. Contrast.
  if (g.contrast != 0.0f) {
    // A power curve that leaves the pivot in place: at pivot 0.18 and slope 1.5, 0.72 is 4 times
    // the pivot and becomes 8 times, 1.44. Channels at or below 0 are skipped, as pow would fail
    // on them.
    for (int c = 0; c < 3; ++c)
      if (rgb[c] > 0) rgb[c] = p.pivot_lin * std::pow(rgb[c] / p.pivot_lin, p.slope);
  }
  // 7. OKLCh.
  Vec3 lch = linear_srgb_to_oklch(rgb);
  const float L0 = lch[0], C0 = lch[1], h0 = lch[2];
  float L = L0, C = C0, h = h0;
  // Fades hue and lightness shifts in between chroma 0.012 and 0.05, because the hue of a
  // near-grey is unstable.
  float gate = smooth((C - 0.012f) / 0.038f);
  // 8. Skin.
  float protect = 1.0f;
  if (g.skin > 0) {
    // Bell-shaped falloff around the skin hue: 24 degrees away leaves about 37 percent of the
    // protection.
    float d = wrap180(h - p.skin_hue) / 24.0f;
    float gs = std::exp(-(d * d));
    float sw = g.skin * gs * smooth((C - 0.015f) / 0.025f) * (1.0f - smooth((C - 0.13f) / 0.07f));
    protect = 1.0f - sw;
  }
  // 9. Chroma factor and curves. A NaN passes through the max: fmax would drop it.
  auto maxnan = [](float a, float b) { return std::isnan(a) ? a : (a < b ? b : a); };
  float sat = maxnan(1.0f + ws * g.shadows.saturation + wm * g.midtones.saturation + wh * g.highlights.saturation,
                     0.0f) *
              maxnan(1.0f + g.saturation, 0.0f);
  // The curves read the hue, lightness and chroma from before any shift, so their order does not
  // affect what they look up.
  if (p.curve_on[1]) sat *= 1.0f + kgain(g.curves[1].eval(h / 360.0f, true)) * protect;
  if (p.curve_on[3]) sat *= 1.0f + kgain(g.curves[3].eval(L, false));
  if (p.curve_on[4]) sat *= 1.0f + kgain(g.curves[4].eval(std::fmin(C / 0.3f, 1.0f), false));
  float g2 = gate * protect;
  float hn = h, Ln = L;
  if (p.curve_on[0]) hn = h + 60.0f * g.curves[0].eval(h / 360.0f, true) * g2;
  if (p.curve_on[2]) Ln = L + 0.25f * g.curves[2].eval(h / 360.0f, true) * g2;
  // 10. Chroma and warp.
  float Cn = C * sat;
  {
    float hw = wrap360(h);
    // The warp mesh has a node every 30 degrees, and the last sector wraps to the first: hue 345
    // gives q = 11.5, halfway between nodes 11 and 0.
    float q = hw / 30.0f;
    float fq = std::floor(q);
    int j0 = sat_i32(fq) % 12;  // a NaN hue (from NaN settings) reads sector 0
    if (j0 < 0) j0 += 12;
    int j1 = (j0 + 1) % 12;
    float f = q - fq;
    auto v = [&](int k, int i) { return g.warp[j0][k][i] + (g.warp[j1][k][i] - g.warp[j0][k][i]) * f; };
    float mv[3];
    // Interpolates between chroma rings at 0.06, 0.13 and 0.22. Below the first the effect fades
    // to nothing at grey, and beyond the last it stays constant. Chroma 0.095 mixes rings 0 and 1
    // equally.
    for (int i = 0; i < 3; ++i) {
      if (C <= 0.06f)
        mv[i] = v(0, i) * C / 0.06f;
      else if (C <= 0.13f)
        mv[i] = v(0, i) + (v(1, i) - v(0, i)) * (C - 0.06f) / 0.07f;
      else if (C <= 0.22f)
        mv[i] = v(1, i) + (v(2, i) - v(1, i)) * (C - 0.13f) / 0.09f;
      else
        mv[i] = v(2, i);
    }
    hn += mv[0] * protect;
    Cn *= std::fmax(1.0f + mv[1] * protect, 0.0f);
    Ln += 0.25f * mv[2] * g2;
    // 11. Harmony.
    if (g.harmony != Harmony::Off && g.harmony_strength > 0 && !p.hues.empty()) {
      const float target = harmony_map_hue(p.hues, hw, g.harmony_strength);
      // Turns the shorter way round: from 350 to a target of 10 is +20, not -340.
      hn += wrap180(target - h) * g2;
    }
  }
  // 12. Density.
  if (g.density > 0) {
    // Uses the chroma before its own boost on the next line: density 0.5 at chroma 0.2 lowers
    // lightness by 0.045.
    Ln += -0.45f * g.density * Cn;
    Cn *= 1.0f + 0.15f * g.density;
  }
  // 13. Back to RGB only when something changed, which keeps neutral grades exact.
  if (!(Ln == L0 && Cn == C0 && hn == h0)) rgb = oklch_to_linear_srgb(Ln, std::fmax(Cn, 0.0f), hn);
  // 14. From working.
  rgb = adjust_color::working_to_linear(rgb, space);
  // 15. Gamut.
  float m = rgb[0];
  // Dividing all channels by the largest keeps their ratios, and so the hue: (2, 1, 0.5) becomes
  // (1, 0.5, 0.25).
  for (int c = 1; c < 3; ++c)
    if (std::isnan(m) || rgb[c] > m) m = rgb[c];
  if (m > 1.0f)
    for (int c = 0; c < 3; ++c) rgb[c] /= m;
  // 16. Encoded, then mixed with the input by the qualifier weight and the mix.
  float w = wq * clamp01(g.mix);
  Vec3 out;
  for (int c = 0; c < 3; ++c) {
    float e = adjust_color::encode(space, clamp01(rgb[c]));
    out[c] = clamp01(in[c] + (e - in[c]) * w);
  }
  return out;
}

}  // namespace

GradeGrid bake_grade_lut(const Grade& g, uint32_t n, Space space) {
  GradeGrid grid;
  grid.n = n;
  // The step below divides by n - 1, so smaller grids come back without entries.
  if (n < 2) return grid;
  const float step = 1.0f / static_cast<float>(n - 1);
  std::shared_ptr<const Cube> cube;
  if (g.lut.mix > 0) cube = cube_registry_find(g.lut.id);

  Params p;
  for (int c = 0; c < 3; ++c) {
    Vec3 pl = project(g.lift.x, g.lift.y), pg = project(g.gain.x, g.gain.y), pm = project(g.gamma.x, g.gamma.y),
        po = project(g.offset.x, g.offset.y);
    p.lift[c] = pl[c] * 0.12f + g.lift.master * 0.25f;
    // Gain and gamma are powers of two, so 0 is neutral and a gain master of 1 doubles. The minus
    // sign in gamma makes positive settings brighten.
    p.gain[c] = std::exp2(pg[c] * 0.35f + g.gain.master);
    p.gamma[c] = std::exp2(-(pm[c] * 0.35f + g.gamma.master * 0.8f));
    p.offset[c] = po[c] * 0.08f + g.offset.master * 0.15f;
  }
  // Negative contrast acts more gently: 0.5 gives slope 1.5, but -0.5 gives 0.7.
  p.slope = g.contrast > 0 ? 1.0f + g.contrast : 1.0f + 0.6f * g.contrast;
  p.pivot_lin = 0.18f * std::exp2(g.pivot);
  if (g.harmony != Harmony::Off && g.harmony_strength > 0) {
    p.hues = harmony_palette(g.harmony, g.harmony_hue);
  }
  if (g.skin > 0) p.skin_hue = srgb_to_oklch({0.85f, 0.63f, 0.52f})[2];
  for (const Zone* z : {&g.shadows, &g.midtones, &g.highlights})
    if (z->x != 0 || z->y != 0 || z->exposure != 0 || z->saturation != 0) p.zones_on = true;
  for (int k = 0; k < 5; ++k) p.curve_on[k] = curve_active(g.curves[k]);
  // Per-channel tables work only without a cube, since a cube makes each wheel input depend on all
  // three channels. For n = 33 they need 99 wheel evaluations instead of 107811.
  p.tables = !cube;
  if (p.tables) {
    p.lin.resize(n);
    for (int c = 0; c < 3; ++c) p.table[c].resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      float x = static_cast<float>(i) * step;
      p.lin[i] = adjust_color::decode(space, clamp01(x));
      for (int c = 0; c < 3; ++c) {
        float w = wheel_eval(x, p.lift[c], p.gain[c], p.gamma[c], p.offset[c]);
        float cw = clamp01(w);
        p.table[c][i] = adjust_color::decode(space, cw) + (w - cw);
      }
    }
  }
  const Ctx cx{g, p, space, n, step, cube.get()};
  const size_t total = static_cast<size_t>(n) * n * n;
  grid.entries.resize(total);
  // Each index writes only its own entry, so the chunks need no lock.
  pool::parallel_for_chunks(total, 512, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      // Unpacks the index with red fastest: for n = 17, i = 307 gives (1, 1, 1).
      uint32_t ir = static_cast<uint32_t>(i % n), ig = static_cast<uint32_t>((i / n) % n),
               ib = static_cast<uint32_t>(i / (static_cast<size_t>(n) * n));
      grid.entries[i] = eval_point(cx, ir, ig, ib);
    }
  });
  return grid;
}

}  // namespace grade
