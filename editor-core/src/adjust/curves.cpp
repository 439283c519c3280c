/*
 * Evaluates tone curves and levels, sets levels from picked samples and carries both between
 * colour modes. A curve is a natural cubic spline: set_points cleans its points,
 * spline_second_derivatives solves for the bends, and spline_at reads values for eval and to_lut.
 * Levels all go through apply_level, which the mapping, the clip counts and the pickers share.
 * Mode conversion carries a single curve or level across and inverts it on entering or leaving
 * Cmyk.
 */
#include "adjust/curves.h"

#include <algorithm>
#include <cmath>

#include "adjust/adjust_color.h"
#include "adjust/adjust_fields.h"
#include "adjust/adjustments.h"

// The points kept number 2 to 16, lie in 0..1 and rise in x by at least 1e-4, which the spline
// code relies on to divide by their distances. Input that leaves fewer than two usable points
// gives identity().
Curve Curve::set_points(const std::vector<std::pair<float, float>>& points) {
  std::vector<CurvePoint> p;
  p.reserve(points.size());
  for (auto [x, y] : points) {
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    p.push_back({std::fmin(std::fmax(x, 0.0f), 1.0f), std::fmin(std::fmax(y, 0.0f), 1.0f)});
  }
  if (p.size() < 2) return identity();
  // Stability matters for points with equal x: the one given first stays first and is the one kept
  // below.
  std::stable_sort(p.begin(), p.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
  std::vector<CurvePoint> kept;
  // Distance is measured from the last point kept, not the last one seen: of x = 0.2, 0.20005 and
  // 0.2002 only the middle one goes.
  for (const CurvePoint& q : p)
    if (kept.empty() || !(q.x - kept.back().x < 1e-4f)) kept.push_back(q);
  if (kept.size() <= 1) return identity();
  if (kept.size() > 16) {
    // Keeps the right end of the curve in place: of 20 points, the first 15 and the 20th remain.
    CurvePoint last = kept.back();
    kept.resize(15);
    kept.push_back(last);
  }
  Curve c;
  c.pts.fill(CurvePoint{0, 0});
  for (size_t i = 0; i < kept.size(); ++i) c.pts[i] = kept[i];
  c.n = static_cast<uint8_t>(kept.size());
  return c;
}

// Gives 1 - f(1 - x): the point (0.25, 0.4) becomes (0.75, 0.6). Walking backwards keeps x
// ascending.
Curve Curve::inverted() const {
  std::vector<std::pair<float, float>> p;
  for (int i = std::min<int>(n, 16) - 1; i >= 0; --i) p.push_back({1.0f - pts[i].x, 1.0f - pts[i].y});
  return set_points(p);
}

namespace curves {

// Solves the tridiagonal system of a natural spline, with zero second derivative at both ends. The
// forward pass uses M for elimination factors and u for right-hand sides; the backward pass turns
// M into the result. For (0,0), (0.5,0.75), (1,1) it gives 0, -3, 0. Two points give all zeros, a
// straight line.
std::vector<float> spline_second_derivatives(const std::array<CurvePoint, 16>& pts, int n) {
  n = std::min(n, 16);
  std::vector<float> M(static_cast<size_t>(std::max(n, 0)), 0.0f);
  if (n <= 2) return M;
  std::vector<float> u(static_cast<size_t>(n), 0.0f);
  for (int i = 1; i <= n - 2; ++i) {
    const float x0 = pts[i - 1].x, x1 = pts[i].x, x2 = pts[i + 1].x;
    const float y0 = pts[i - 1].y, y1 = pts[i].y, y2 = pts[i + 1].y;
    float sig = (x1 - x0) / (x2 - x0);
    float p = sig * M[i - 1] + 2.0f;
    M[i] = (sig - 1.0f) / p;
    u[i] = (6.0f * ((y2 - y1) / (x2 - x1) - (y1 - y0) / (x1 - x0)) / (x2 - x0) - sig * u[i - 1]) / p;
  }
  M[n - 1] = 0.0f;
  for (int k = n - 2; k >= 0; --k) M[k] = M[k] * M[k + 1] + u[k];
  return M;
}

}  // namespace curves

namespace {

// M must come from the same curve's points. Beyond the first and last point the curve stays flat
// at their y.
float spline_at(const Curve& c, const std::vector<float>& M, float x) {
  const int n = c.n;
  // Only set_points makes curves, but a record read from elsewhere may carry a count it never gives.
  if (n < 1 || n > 16) return std::fmin(std::fmax(x, 0.0f), 1.0f);
  if (x <= c.pts[0].x) return c.pts[0].y;
  if (x >= c.pts[n - 1].x) return c.pts[n - 1].y;
  int k = 0;
  while (k < n - 2 && !(x <= c.pts[k + 1].x)) ++k;
  float h = c.pts[k + 1].x - c.pts[k].x;
  float A = (c.pts[k + 1].x - x) / h;
  float B = (x - c.pts[k].x) / h;
  // The straight line between the two points plus the bend from M. With the points (0,0),
  // (0.5,0.75), (1,1) and x = 0.25, that is 0.375 + 0.046875 = 0.421875.
  float v = A * c.pts[k].y + B * c.pts[k + 1].y + ((A * A * A - A) * M[k] + (B * B * B - B) * M[k + 1]) * (h * h) / 6.0f;
  // A cubic can overshoot its points, so the result is clamped even though each y is in range.
  return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

}  // namespace

// Solves the whole spline again on each call; to_lut solves it once for all its samples.
float Curve::eval(float x) const { return spline_at(*this, curves::spline_second_derivatives(pts, n), x); }

std::vector<float> Curve::to_lut() const {
  // 1025 entries make the step exactly 1/1024, with 0 and 1 both on an entry.
  std::vector<float> t(1025);
  if (n < 1 || n > 16) {
    for (int i = 0; i <= 1024; ++i) t[i] = static_cast<float>(i) / 1024.0f;
    return t;
  }
  if (n == 2) {
    const CurvePoint a = pts[0], b = pts[1];
    for (int i = 0; i <= 1024; ++i) {
      float x = static_cast<float>(i) / 1024.0f;
      // The two end tests also catch a.x == b.x, so the division below never sees a zero width.
      if (x <= a.x)
        t[i] = a.y;
      else if (x >= b.x)
        t[i] = b.y;
      else
        t[i] = a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x));
    }
    return t;
  }
  std::vector<float> M = curves::spline_second_derivatives(pts, n);
  for (int i = 0; i <= 1024; ++i) t[i] = spline_at(*this, M, static_cast<float>(i) / 1024.0f);
  return t;
}

bool Curves::operator==(const Curves& o) const { return fields::equal(*this, o); }

Curves Curves::convert_mode(const Curves& c, Mode from, Mode to) {
  if (from == to) return c;
  // Lab carries its curve in slot 1, the other modes in slot 0. The remaining curves are dropped,
  // so converting there and back does not restore per-channel curves.
  Curve carried = from == Mode::Lab ? c.curves[1] : from == Mode::Cmyk ? c.curves[0].inverted() : c.curves[0];
  Curves out;
  if (to == Mode::Lab)
    out.curves[1] = carried;
  else if (to == Mode::Cmyk)
    out.curves[0] = carried.inverted();
  else
    out.curves[0] = carried;
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Levels mapping
// ---------------------------------------------------------------------------------------------------------

float apply_level(const Level& level, float v) {
  float span = level.white - level.black;
  // A span that is too small or not a number becomes the smallest allowed one.
  if (!(span >= 1e-6f)) span = 1e-6f;
  float g = (v - level.black) / span;
  // With the constant first, std::max turns a NaN into 0; swapped arguments would let it through.
  // The clamp also keeps a negative base out of pow.
  g = std::min(1.0f, std::max(0.0f, g));
  if (!(level.gamma == 1.0f)) {
    // With black 0.2, white 0.6 and gamma 2, an input of 0.3 gives 0.25, then 0.25^(1/2) = 0.5.
    double e = 1.0 / static_cast<double>(level.gamma);
    g = static_cast<float>(std::pow(static_cast<double>(g), e));
  }
  return level.out_black + (level.out_white - level.out_black) * g;
}

// The channel's own level runs before the shared level 0; channel 0 or one above 4 gets only the
// shared one.
float levels_map(const Levels& levels, size_t channel, float x) {
  if (channel >= 1 && channel <= 4) x = apply_level(levels.levels[channel], x);
  return apply_level(levels.levels[0], x);
}

Level Level::inverted() const {
  // The computed values, not the inputs, are checked: a gamma of 0 inverts to an infinite 1 / 0, read as 1.
  auto fin = [](float v, float neutral) { return std::isfinite(v) ? v : neutral; };
  auto clamp = [](float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); };
  Level r;
  // Black and white swap ends: 0.1 and 0.8 become 0.2 and 0.9. Capping black at 253/255 leaves
  // room for the 2/255 gap to white below 1.
  r.black = clamp(fin(1.0f - white, 0.0f), 0.0f, 253.0f / 255.0f);
  r.white = clamp(fin(1.0f - black, 1.0f), r.black + 2.0f / 255.0f, 1.0f);
  r.gamma = clamp(fin(1.0f / gamma, 1.0f), 0.1f, 9.99f);
  r.out_black = clamp(fin(1.0f - out_white, 0.0f), 0.0f, 1.0f);
  r.out_white = clamp(fin(1.0f - out_black, 1.0f), 0.0f, 1.0f);
  return r;
}

bool Levels::operator==(const Levels& o) const { return fields::equal(*this, o); }

Levels Levels::convert_mode(const Levels& l, Mode from, Mode to) {
  if (from == to) return l;
  Level carried = from == Mode::Lab ? l.levels[1] : from == Mode::Cmyk ? l.levels[0].inverted() : l.levels[0];
  Levels out;
  if (to == Mode::Lab)
    out.levels[1] = carried;
  else if (to == Mode::Cmyk)
    out.levels[0] = carried.inverted();
  else
    out.levels[0] = carried;
  return out;
}

namespace curves {

// Levels run channel first, then shared; curves run shared first, then channel. Passing 0 as ch
// would apply the shared level and curve twice.
float levels_tone(const Curves& c, int ch, const Levels& l, float x) {
  float v = apply_level(l.levels[ch], x);
  v = apply_level(l.levels[0], v);
  v = c.curves[0].eval(v);
  return c.curves[ch].eval(v);
}

namespace {

std::vector<int> clip_channels(Mode mode) {
  switch (mode) {
    case Mode::Gray: return {0};
    case Mode::Lab: return {1};
    default: return {1, 2, 3};
  }
}

float component(const Vec3& s, int ch) { return ch == 0 ? s[0] : s[ch - 1]; }

// The value at position round((n - 1) * p) of the sorted values, by partial selection.
float percentile(std::vector<float> v, float p) {
  // The list must not be empty, since size() - 1 would wrap. An even count takes the upper middle
  // value at 0.5: for 4 values lround(1.5) is 2.
  size_t pos = static_cast<size_t>(std::lround(static_cast<double>(v.size() - 1) * p));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(pos), v.end());
  return v[pos];
}

}  // namespace

ClipFractions levels_clip_counts(const Levels& levels, const std::vector<Vec3>& samples, Mode mode) {
  const std::vector<int> chans = clip_channels(mode);
  const Level& master = levels.levels[0];
  size_t dark = 0, light = 0;
  for (const Vec3& s : samples) {
    bool d = false, l = false;
    for (int ch : chans) {
      float m = component(s, ch);
      const Level& lv = levels.levels[ch];
      if (ch == 0 || mode == Mode::Lab) {
        d |= m <= lv.black;
        l |= m >= lv.white;
      } else {
        // A value can clear its own channel's ends and still clip in the shared level: with a
        // neutral channel and a shared black of 0.1, 0.05 counts as dark.
        float F = apply_level(lv, m);
        d |= m <= lv.black || F <= master.black;
        l |= m >= lv.white || F >= master.white;
      }
    }
    // A sample counts once per end, however many of its channels clip there.
    dark += d;
    light += l;
  }
  float n = samples.empty() ? 1.0f : static_cast<float>(samples.size());
  return {static_cast<float>(dark) / n, static_cast<float>(light) / n};
}

uint8_t levels_from_samples(Levels& levels, Pick pick, const std::vector<Vec3>& samples, Mode mode, Space space) {
  std::vector<int> chans;
  switch (mode) {
    case Mode::Rgb: chans = {1, 2, 3}; break;
    case Mode::Gray: chans = {0}; break;
    case Mode::Lab: chans = {1}; break;
    case Mode::Cmyk: return PICK_NO_COLOR;
  }
  if (pick == Pick::Gray && mode != Mode::Rgb) return PICK_NO_COLOR;
  std::vector<Vec3> clean;
  clean.reserve(samples.size());
  for (const Vec3& s : samples) {
    // A NaN would break the ordering nth_element needs, so the whole sample is dropped.
    if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2])) continue;
    clean.push_back({std::fmin(std::fmax(s[0], 0.0f), 1.0f), std::fmin(std::fmax(s[1], 0.0f), 1.0f),
                     std::fmin(std::fmax(s[2], 0.0f), 1.0f)});
  }
  if (clean.empty()) return PICK_EMPTY;
  const size_t N = clean.size();
  auto values = [&](int ch) {
    std::vector<float> v(N);
    for (size_t i = 0; i < N; ++i) v[i] = component(clean[i], ch);
    return v;
  };
  // Changes go to a copy that is stored only on PICK_DONE, so a refusal at a later channel leaves
  // the caller's levels untouched.
  Levels copy = levels;
  if (pick == Pick::Gray) {
    Vec3 med, mapped;
    for (int k = 0; k < 3; ++k) {
      med[k] = percentile(values(chans[k]), 0.5f);
      mapped[k] = apply_level(copy.levels[chans[k]], med[k]);
    }
    float Y = adjust_color::decode_to_xyz(mapped, space)[1];
    // The luminance of the mapped median becomes one target value for all three channels, which
    // makes the picked colour neutral.
    float P = adjust_color::encode(space, Y);
    for (int k = 0; k < 3; ++k) {
      Level& lv = copy.levels[chans[k]];
      // Equal output ends make t infinite or NaN, which the range test below refuses.
      float t = (P - lv.out_black) / (lv.out_white - lv.out_black);
      float x = (med[k] - lv.black) / std::fmax(lv.white - lv.black, 1e-6f);
      // A black (or fully dark target) median has no logarithm: such a pick cannot set a midtone.
      if (!(x > 0.0f && x <= 0.996f && t > 0.0f && t <= 0.996f)) return PICK_MIDTONE;
      // Solves x^(1/gamma) = t: x = 0.25 and t = 0.5 give gamma 2.
      lv.gamma = std::fmin(std::fmax(std::log(x) / std::log(t), 0.1f), 9.99f);
    }
    levels = copy;
    return PICK_DONE;
  }
  const bool white = pick == Pick::White;
  const float step = 1.0f / 1024.0f;
  std::vector<float> us;
  for (int ch : chans) {
    std::vector<float> v = values(ch);
    float u = percentile(v, white ? 0.95f : 0.05f);
    size_t beyond = 0;
    for (float x : v) beyond += white ? x >= u : x <= u;
    // When over a tenth of the samples sit at or past u, it moves out one step so a flat patch is
    // not clipped: uniform samples of 0.5 set white to about 0.501.
    if (static_cast<double>(beyond) > 0.1 * static_cast<double>(N))
      u = white ? std::fmin(u + step, 1.0f) : std::fmax(u - step, 0.0f);
    us.push_back(u);
  }
  if (white) {
    if (std::all_of(us.begin(), us.end(), [](float u) { return u >= 0.9990234375f; })) return PICK_ALREADY;
    for (size_t i = 0; i < chans.size(); ++i) {
      Level& lv = copy.levels[chans[i]];
      // Keeps white at least 2/255 above black, the same gap Level::inverted keeps.
      if (!(us[i] >= lv.black + 2.0f / 255.0f)) return PICK_CROSSED;
      lv.white = us[i];
    }
  } else {
    if (std::all_of(us.begin(), us.end(), [](float u) { return u <= 1.0f / 1024.0f; })) return PICK_ALREADY;
    for (size_t i = 0; i < chans.size(); ++i) {
      Level& lv = copy.levels[chans[i]];
      if (!(us[i] <= lv.white - 2.0f / 255.0f)) return PICK_CROSSED;
      lv.black = us[i];
    }
  }
  levels = copy;
  return PICK_DONE;
}

}  // namespace curves

// Fields not named here pass through unchanged. Those reset to defaults are lost for good:
// converting back later does not restore the grade, film or scan.
Adjustments adjustments_for_mode(const Adjustments& a, Mode from, Mode to) {
  if (from == to) return a;
  Adjustments r = a;
  r.curves = Curves::convert_mode(a.curves, from, to);
  r.levels = Levels::convert_mode(a.levels, from, to);
  if (to == Mode::Gray) r.grade = Grade{};
  if (to == Mode::Cmyk) {
    r.film = Film{};
    r.scan.reset();
    r.grade = Grade{};
  }
  return r;
}
