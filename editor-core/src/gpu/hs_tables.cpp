/*
 * Turns the highlights and shadows amounts into tables of level shifts, one entry per 0.02 stop.
 * shift_tables sizes the tables by the white, builds the highlights' tables on a scale counted
 * from middle grey, then the shadows' tables. A shadows' table is read at the level a tone has
 * after the photo's own highlights' shift, so that base table has to exist first. The lift itself
 * comes from searching the tone curve backwards for the level that shows the wanted value.
 */
#include "gpu/hs_tables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gpu {

namespace {

constexpr float LOG2_GREY = -3.6082323f;  // middle grey 0.082
constexpr float BAND = 5.1f;              // the highlights' band below the white, in stops
constexpr size_t LIFT_ENTRIES = 1001;     // levels -16..4

float smooth(float v) { return v * v * (3.0f - 2.0f * v); }

// The shadows' lift (stops at the full amount 3.3) by the lightness a tone is shown at.
constexpr std::array<float, 17> LIFT_L = {0, 3, 5, 7.5f, 10, 12.5f, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65};
constexpr std::array<float, 17> LIFT_V = {3.3f, 3.3f,  3.05f, 2.75f, 2.45f, 2.15f, 1.88f, 1.42f, 1.03f,
                                          0.72f, 0.47f, 0.28f, 0.15f, 0.07f, 0.03f, 0.01f, 0.0f};

// The slope at an inner knot is the harmonic mean of the slopes on both sides, and 0 where one of
// them is flat or their signs differ, so the cubic in lift_at does not overshoot the knots. Knot 1
// gets 0 because the first two values are both 3.3.
float lift_slope(size_t i) {
  auto sec = [](size_t a) { return (LIFT_V[a + 1] - LIFT_V[a]) / (LIFT_L[a + 1] - LIFT_L[a]); };
  if (i == 0) return 0.0f;
  if (i == LIFT_L.size() - 1) return sec(i - 1);
  const float d0 = sec(i - 1), d1 = sec(i);
  return d0 * d1 > 0.0f ? 2.0f * d0 * d1 / (d0 + d1) : 0.0f;
}

float lift_at(float l) {
  // The negated test also sends a NaN lightness to 0.
  if (!(l < 65.0f)) return 0.0f;
  l = std::max(l, 0.0f);
  size_t g = 0;
  while (g < LIFT_L.size() - 2 && !(l < LIFT_L[g + 1])) ++g;
  const float h = LIFT_L[g + 1] - LIFT_L[g], s = (l - LIFT_L[g]) / h;
  const float s2 = s * s, s3 = s2 * s;
  const float v = LIFT_V[g] * (2 * s3 - 3 * s2 + 1) + h * lift_slope(g) * (s3 - 2 * s2 + s) +
                  LIFT_V[g + 1] * (3 * s2 - 2 * s3) + h * lift_slope(g + 1) * (s3 - s2);
  return std::max(v, 0.0f);
}

float curve_at(const std::vector<float>& c, float level) {
  const float p = std::clamp((level + 16.0f) / 20.0f, 0.0f, 1.0f) * 2047.0f;
  // Capped at 2046 so that c[i + 1] exists: level 4 gives p = 2047, read as entry 2046 plus one
  // whole step.
  const size_t i = std::min(static_cast<size_t>(p), size_t{2046});
  return c[i] + (p - static_cast<float>(i)) * (c[i + 1] - c[i]);
}

// The level change that makes the curve show each level's value 2^S brighter (never past its top).
std::vector<float> lift_table(float amount, const std::vector<float>& curve) {
  const float q = std::clamp(amount, -3.3f, 3.3f);
  const float qq = q >= 0.0f ? q : q / 2.0f;  // lowering acts half as strongly as lifting
  const float top = curve[2047];
  std::vector<float> out(LIFT_ENTRIES, 0.0f);
  for (size_t j = 0; j < LIFT_ENTRIES; ++j) {
    const float level = -16.0f + 0.02f * static_cast<float>(j);
    const float t = curve_at(curve, level);
    // CIE lightness of the shown value, with the straight segment near black; a value of 1 gives
    // 116 - 16 = 100.
    const float l = t > 0.008856f ? 116.0f * std::cbrt(t) - 16.0f : 903.3f * std::max(t, 0.0f);
    const float s = lift_at(l) * qq / 3.3f;
    if (!(t > 0.0f) || s == 0.0f) continue;
    float target = std::min(t * std::exp2(s), top);
    if (std::isnan(target)) target = t * std::exp2(s);
    // Bisects for the level where the curve reaches the target, which relies on a curve that does
    // not fall.
    float lo = -16.0f, hi = 4.0f;
    for (int k = 0; k < 40; ++k) {
      const float mid = (lo + hi) / 2.0f;
      if (curve_at(curve, mid) < target) lo = mid;
      else hi = mid;
    }
    float e = (lo + hi) / 2.0f - level;
    // On a flat top the search lands where the flat part starts, below the level itself; holding
    // the sign keeps a lift from turning into a lowering there.
    out[j] = s > 0.0f ? std::max(e, 0.0f) : std::min(e, 0.0f);
  }
  return out;
}

std::vector<float> shadows_table(float amount, const std::vector<float>& base, const std::vector<float>& curve) {
  const std::vector<float> lift = lift_table(amount, curve);
  std::vector<float> out(base.size(), 0.0f);
  for (size_t i = 0; i < base.size(); ++i) {
    const float p = TABLE_LO + TABLE_STEP * static_cast<float>(i) + base[i];
    if (std::isnan(p)) continue;
    const float f = std::clamp((p + 16.0f) / 0.02f, 0.0f, 1000.0f);
    if (f == 1000.0f) {
      out[i] = lift[1000];
      continue;
    }
    const size_t k = static_cast<size_t>(f);
    out[i] = lift[k] + (f - static_cast<float>(k)) * (lift[k + 1] - lift[k]);
  }
  return out;
}

}  // namespace

uint64_t shift_table_size(float white) {
  // A white that is no finite number sizes the tables as a white of 1 does.
  if (!std::isfinite(white)) white = 1.0f;
  // White 1 gives 4, so 20 / 0.02 + 1 = 1001 entries; white 16 gives 4 + 2 = 6 and 1101 entries.
  const float top = std::max(std::log2(std::max(white, 1.0f)) + 2.0f, 4.0f);
  return static_cast<uint64_t>(std::ceil((top + 16.0f) / TABLE_STEP)) + 1;
}

std::vector<float> highlights_table(float amount, float bright, float white, bool measured, float x0, float step,
                                    uint64_t n) {
  std::vector<float> out(n, 0.0f);
  const float h = std::log2(std::max(white, 1.0f));
  const float top = std::max(h, 0.0f) + 2.5f;
  // A setting that is not a number moves nothing.
  if (std::isnan(amount)) return out;
  const float a = std::clamp(amount, -1.9f, top);
  if (a == 0.0f || n == 0) return out;

  float w = std::log2(std::max(white, 0.001f) / 0.082f);
  if (measured) {
    const float m = std::min(bright, w);
    w = std::isnan(m) ? bright : m;
  }
  const float g = std::log2(std::max(white, 1.0f) / 0.082f);
  // The amount compresses no more than the stops the white has above 1, plus its own part beyond
  // 2.5: an unmeasured white of 4 and amount 3 give min(3, 2) + 0.5 = 2.5.
  const float c = std::min(std::max(a, 0.0f), std::max(w + LOG2_GREY, 0.0f)) + std::max(a - 2.5f, 0.0f);
  const float wc = std::min(g, std::max(1.5f, w));
  float comp = std::min(c, h + 2.5f);
  // Kept under 0.75 * wc so that the target below stays at least 0.03 * wc and the bisection for k
  // has a root between its bounds.
  const float held = std::min(comp, 0.75f * wc * 0.97f);
  if (!std::isnan(held)) comp = held;

  // Compression: slope 1 at 0 easing towards 0.25, reaching wc - comp at wc, straight on above it.
  float k = 0.0f;
  if (comp > 0.0f) {
    const float target = (wc - comp - 0.25f * wc) / 0.75f;
    float lo = 1e-6f, hi = 100.0f;
    for (int i = 0; i < 80; ++i) {
      const float mid = (lo + hi) / 2.0f;
      const float f = (1.0f - std::exp(-mid * wc)) / mid;
      if (f > target) lo = mid;
      else hi = mid;
    }
    k = (lo + hi) / 2.0f;
  }
  // Divides by k, which stays 0 without compression, so call it only when comp > 0.
  auto squeeze = [&](float x) {
    const float at_wc = 0.25f * wc + 0.75f * (1.0f - std::exp(-k * wc)) / k;
    if (x <= wc) return 0.25f * x + 0.75f * (1.0f - std::exp(-k * x)) / k;
    return at_wc + (0.25f + 0.75f * std::exp(-k * wc)) * (x - wc);
  };
  const float sw = w > 0.0f && comp > 0.0f ? squeeze(w) - w : 0.0f;
  const float base = w + sw - BAND;
  const float depth = std::min(a, 2.5f) * 1.2f / 2.5f;

  for (uint64_t i = 0; i < n; ++i) {
    const float x = x0 + static_cast<float>(i) * step;
    const float y = comp > 0.0f && x > 0.0f ? squeeze(x) : x;
    // u is 0 at the band's lower end and 1 at the squeezed white. The dip is full at 0.85 and 0.3
    // of that from 1 on: amount 2.5 takes off 1.2 stops at 0.85 and 0.36 above the white.
    const float u = (y - base) / BAND;
    float b = 0.0f;
    if (u > 0.0f) {
      if (u <= 0.85f) b = smooth(std::min(u / 0.85f, 1.0f));
      else b = 1.0f - 0.7f * smooth(std::clamp((u - 0.85f) / 0.15f, 0.0f, 1.0f));
    }
    out[i] = y - b * depth;
  }
  // The output rises at least a quarter as fast as the input.
  for (uint64_t i = 1; i < n; ++i) {
    // Has to run forwards, since each floor builds on the entry before it as already raised.
    const float floor = out[i - 1] + 0.25f * step;
    const float m = std::max(out[i], floor);
    if (!std::isnan(m)) out[i] = m;
  }
  for (uint64_t i = 0; i < n; ++i) out[i] -= x0 + static_cast<float>(i) * step;
  return out;
}

Result<ShiftTables> shift_tables(const std::vector<float>& highlights, const std::vector<float>& shadows,
                                 float own_highlights, float bright, float white, bool measured,
                                 const std::vector<float>& tone_curve) {
  // lift_table and curve_at read up to entry 2047 without a check of their own.
  if (tone_curve.size() < TONE_CURVE_ENTRIES) return fail(GpuDevelopError::Failed);
  ShiftTables t;
  t.n = shift_table_size(white);
  // The same first level counted from middle grey: -16 + 3.608 = -12.392.
  const float x0 = TABLE_LO - LOG2_GREY;
  const std::vector<float> base = highlights_table(own_highlights, bright, white, measured, x0, TABLE_STEP, t.n);
  t.values.reserve(t.n * (highlights.size() + shadows.size()));
  for (float a : highlights) {
    const std::vector<float> h =
        a == own_highlights ? base : highlights_table(a, bright, white, measured, x0, TABLE_STEP, t.n);
    t.values.insert(t.values.end(), h.begin(), h.end());
  }
  for (float s : shadows) {
    if (s == 0.0f || std::isnan(s)) {
      t.values.insert(t.values.end(), t.n, 0.0f);
      continue;
    }
    const std::vector<float> sh = shadows_table(s, base, tone_curve);
    t.values.insert(t.values.end(), sh.begin(), sh.end());
  }
  return t;
}

}  // namespace gpu
