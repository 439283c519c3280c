/*
 * Replaces the colour of fringe pixels near lightness edges with an average of their surroundings
 * in which fringe pixels count less. defringe_linear_rgb drives the passes: the lightness range in
 * a window gives the edge strength, edge, chroma and hue give each pixel's masks, and colours
 * weighted by 1 - strength are blurred together with the weights themselves. The final pass
 * divides the two and is the only one that writes rgb; outside the view mode it keeps each pixel's
 * Oklab lightness.
 */
#include "filters/defringe.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "filters/boxmean.h"
#include "color/color_constants.h"
#include "raster/pool.h"

namespace {

constexpr size_t GRAIN = 1 << 14;

template <class F>
void for_pixels(size_t n, F&& f) {
  pool::parallel_for_chunks(n, GRAIN, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) f(i);
  });
}

// Eases 0..1 with flat ends; t must already be clamped, as the cubic turns back outside that
// range.
inline float smooth(float t) { return (3.0f - 2.0f * t) * (t * t); }

// A NaN b fails the first test, so a is kept; a NaN a gives way to b. The window loops start at
// -infinity, so a window of nothing but NaN yields -infinity.
inline float max_ignoring_nan(float a, float b) {
  if (b > a) return b;
  if (a != a) return b;
  return a;
}

}  // namespace

Defringe::Masks Defringe::masks_cpu(float a, float b, float edge) const {
  float c = std::hypot(a, b);
  float h = std::atan2(b, a) * 57.29578f;
  if (h < 0.0f) h += 360.0f;
  // Near grey the hue is unreliable, so chroma up to 0.02 gives no weight; full weight starts at
  // 0.05.
  float t = clamp01((c - 0.02f) / 0.030000001f);
  float u = smooth(t) * edge;
  auto weight = [&](const Fringe& f) {
    float d = std::fmod(h - f.hue, 360.0f);
    if (d < 0.0f) d += 360.0f;
    // Takes the shorter way round the hue circle: hues 350 and 10 give d = 340 and a distance of
    // 20.
    float dist = std::min(d, 360.0f - d);
    // The range is a full width, so half of it is the distance where the weight drops to one half.
    // For a range of 70, A = 35 and C = 8.75: the weight is full up to 26.25 degrees and zero from
    // 43.75.
    float A = std::min(180.0f, std::max(1.0f, f.range * 0.5f));
    float C = std::max(A / 4.0f, 4.0f);
    float s = clamp01((dist - (A - C)) / (2.0f * C));
    return u * (1.0f - smooth(s));
  };
  Masks m;
  m.purple = weight(purple);
  m.green = weight(green);
  // An amount of 50 uses the weight as it is; 100 reaches full strength at a weight of 0.5. The
  // stronger fringe wins, they are not added.
  m.strength = std::min(std::max(purple.amount * m.purple / 50.0f, green.amount * m.green / 50.0f), 1.0f);
  return m;
}

std::vector<float> defringe_to_oklab_par(std::span<const float> rgb, const color::OklabSpace& space) {
  const size_t n = rgb.size() / 3;
  std::vector<float> lab(n * 3);
  const auto& M2 = color_constants::OKLAB_M2;
  for_pixels(n, [&](size_t i) {
    color::Vec3 c = {std::max(rgb[3 * i], 0.0f), std::max(rgb[3 * i + 1], 0.0f), std::max(rgb[3 * i + 2], 0.0f)};
    color::Vec3 lms = color::mul(space.rgb_to_lms, c);
    color::Vec3 r = {std::cbrt(lms[0]), std::cbrt(lms[1]), std::cbrt(lms[2])};
    color::Vec3 o = color::mul(M2, r);
    lab[3 * i] = o[0];
    lab[3 * i + 1] = o[1];
    lab[3 * i + 2] = o[2];
  });
  return lab;
}

std::vector<float> defringe_collect_par_a(std::span<const float> lab) {
  std::vector<float> l(lab.size() / 3);
  for_pixels(l.size(), [&](size_t i) { l[i] = lab[3 * i]; });
  return l;
}

std::vector<float> defringe_chunks_par(std::span<const float> map, size_t w, size_t h, size_t r) {
  std::vector<float> rows(w * h), out(w * h);
  pool::parallel_for(h, [&](size_t y) {
    const float* in = map.data() + y * w;
    float* o = rows.data() + y * w;
    for (size_t x = 0; x < w; ++x) {
      size_t lo = x >= r ? x - r : 0, hi = std::min(w - 1, x + r);
      float m = -INFINITY;
      for (size_t k = lo; k <= hi; ++k) m = max_ignoring_nan(m, in[k]);
      o[x] = m;
    }
  });
  pool::parallel_for(h, [&](size_t y) {
    // Taking column maxima of the row maxima gives the maximum of the square window. Both ends are
    // inclusive.
    size_t lo = y >= r ? y - r : 0, hi = std::min(h - 1, y + r);
    float* o = out.data() + y * w;
    std::fill_n(o, w, -INFINITY);
    for (size_t k = lo; k <= hi; ++k) {
      const float* in = rows.data() + k * w;
      for (size_t x = 0; x < w; ++x) o[x] = max_ignoring_nan(o[x], in[x]);
    }
  });
  return out;
}

std::vector<float> defringe_collect_par_b(std::span<const float> map) {
  std::vector<float> out(map.size());
  for_pixels(map.size(), [&](size_t i) { out[i] = -map[i]; });
  return out;
}

std::vector<float> defringe_mask_par(std::span<const float> lmax, std::span<const float> lmin_neg) {
  std::vector<float> out(lmax.size());
  // lmin_neg holds the negated minimum, so the sum is maximum minus minimum. A range of 0.18 or
  // less gives 0, 0.29 gives 0.5, and 0.40 or more gives 1.
  for_pixels(out.size(), [&](size_t i) { out[i] = smooth(clamp01((lmax[i] + lmin_neg[i] - 0.18f) / 0.22f)); });
  return out;
}

std::vector<Defringe::Masks> defringe_masks_par(const Defringe& settings, std::span<const float> lab,
                                                std::span<const float> edge) {
  std::vector<Defringe::Masks> out(edge.size());
  for_pixels(out.size(), [&](size_t i) { out[i] = settings.masks_cpu(lab[3 * i + 1], lab[3 * i + 2], edge[i]); });
  return out;
}

std::vector<float> defringe_collect_par_c(std::span<const Defringe::Masks> masks, int k, std::span<const float> lab) {
  std::vector<float> out(masks.size());
  for_pixels(out.size(), [&](size_t i) {
    float keep = 1.0f - masks[i].strength;
    out[i] = k == 2 ? keep : keep * lab[3 * i + 1 + static_cast<size_t>(k)];
  });
  return out;
}

void defringe_from_oklab_par(std::span<float> rgb, const Defringe& settings, std::span<const float> lab,
                             std::span<const Defringe::Masks> masks, std::span<const float> b0,
                             std::span<const float> b1, std::span<const float> b2, const color::OklabSpace& space) {
  const auto& M2I = color_constants::OKLAB_M2_INV;
  auto to_rgb = [&](size_t i, float L, float a, float b) {
    color::Vec3 r = color::mul(M2I, {L, a, b});
    color::Vec3 lms = {r[0] * r[0] * r[0], r[1] * r[1] * r[1], r[2] * r[2] * r[2]};
    color::Vec3 c = color::mul(space.lms_to_rgb, lms);
    for (int k = 0; k < 3; ++k) rgb[3 * i + static_cast<size_t>(k)] = std::max(c[static_cast<size_t>(k)], 0.0f);
  };
  for_pixels(masks.size(), [&](size_t i) {
    const Defringe::Masks& m = masks[i];
    float L = lab[3 * i], a = lab[3 * i + 1], b = lab[3 * i + 2];
    if (settings.view) {
      // The view uses the weights, not the strength, so it shows the selected hues even while both
      // amounts are 0.
      float kp = std::min(m.purple, 1.0f), kg = std::min(m.green, 1.0f);
      float T = std::min(kp + kg, 1.0f);
      to_rgb(i, 0.35f + 0.45f * L * (1.0f - 0.3f * T), 0.18f * (0.8660253f * kp - 0.7660444f * kg),
             0.18f * (0.6427876f * kg - 0.5000002f * kp));
      return;
    }
    // Returning here leaves the pixel's rgb exactly as it came in, without a round trip through
    // Oklab.
    if (m.strength <= 0.0001f) return;
    float ka = 0.0f, kb = 0.0f;
    if (b2[i] > 0.000001f) {
      // Dividing by the blurred weight turns the blurred sums into a true weighted mean; with
      // almost no weight the colour stays neutral.
      ka = b0[i] / b2[i];
      kb = b1[i] / b2[i];
    }
    // Where few clean pixels are near, the mean is faded towards grey: nothing of it is used at a
    // weight of 0.04, all of it from 0.30.
    float t = clamp01((b2[i] - 0.04f) / 0.26000002f);
    float g = smooth(t);
    ka *= g;
    kb *= g;
    float kc = std::hypot(ka, kb);
    float own = std::hypot(a, b);
    // The neighbourhood colour never makes the fringe more colourful than it was.
    if (kc > 0.0f && own < kc) {
      float s = own / kc;
      ka *= s;
      kb *= s;
    }
    to_rgb(i, L, a + m.strength * (ka - a), b + m.strength * (kb - b));
  });
}

size_t defringe_radius(float reach, float scale) {
  float x = std::fmin(std::fmax(reach, 1.0f), 12.0f) * scale;
  float r = std::round(x);
  // Written as a negation so that NaN also gives 1. A reach of 4 at scale 0.1 rounds to 0 and
  // becomes 1 too.
  if (!(r >= 1.0f)) return 1;
  // The cap keeps the conversion to an integer in range for huge or infinite values.
  return static_cast<size_t>(std::min(r, 1.0e6f));
}

void defringe_linear_rgb(std::span<float> rgb, size_t w, size_t h, Space space, float scale,
                         const Defringe& s) {
  const size_t n = w * h;
  if (n == 0 || rgb.size() < 3 * n) return;
  if (!(s.purple.amount > 0.0f || s.green.amount > 0.0f || s.view)) return;
  const color::OklabSpace& ok = color::oklab_space_data(space);
  const size_t r = defringe_radius(s.reach, scale);
  std::vector<float> lab = defringe_to_oklab_par(rgb.first(3 * n), ok);
  std::vector<float> ls;
  {
    std::vector<float> l = defringe_collect_par_a(lab);
    // A 3 x 3 mean first, so that single noisy pixels count less as window extremes.
    ls = box_mean_f32(l, w, h, 1);
  }
  std::vector<float> edge;
  {
    std::vector<float> lmax = defringe_chunks_par(ls, w, h, r);
    std::vector<float> lminneg = defringe_chunks_par(defringe_collect_par_b(ls), w, h, r);
    ls = {};
    edge = defringe_mask_par(lmax, lminneg);
  }
  // Half the radius, rounded up: r = 5 gives 3.
  edge = box_mean_f32(edge, w, h, r - r / 2);
  std::vector<Defringe::Masks> masks = defringe_masks_par(s, lab, edge);
  edge = {};
  std::vector<float> b[3];
  for (int k = 0; k < 3; ++k) {
    std::vector<float> v = defringe_collect_par_c(masks, k, lab);
    // Two box means in a row give a smoother falloff, reaching 4r pixels: 16 for r = 4. All three
    // maps need the same blur, or the division by b[2] would no longer give a mean.
    v = box_mean_f32(v, w, h, 2 * r);
    b[k] = box_mean_f32(v, w, h, 2 * r);
  }
  defringe_from_oklab_par(rgb, s, lab, masks, b[0], b[1], b[2], ok);
}
