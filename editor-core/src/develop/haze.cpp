/*
 * Estimates the haze in a picture and fits a model that clears or adds it per pixel. Model::fit
 * first zeroes bad samples, then air_light finds the colour of the hazy light, haze_map uses it to
 * judge how much haze lies over a pixel, and clear_at turns both into a cleared colour. Those
 * colours serve as targets: a local linear regression on the pixel's RGB gives smooth coefficient
 * planes, which dehaze_pixel applies at a chosen strength. The steps need each other's results in
 * that order. Planes are stored row by row, and most radii scale with the longer side.
 */
#include "develop/haze.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "develop/bw_gray.h"
#include "filters/boxmean.h"
#include "gpu/dev_constants.h"
#include "raster/pool.h"

namespace haze {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// A NaN becomes 0 here, because fmax returns its other operand.
float S(float t) {
  t = std::fmin(std::fmax(t, 0.0f), 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
// Divides by b - a, so the two must differ; air_light widens its span for this reason.
float smoothstep(float a, float b, float x) { return S((x - a) / (b - a)); }
// Negative, infinite and NaN inputs give 0, since converting them to an unsigned integer is
// undefined.
uint64_t nearest(double x) { return x > 0 && std::isfinite(x) ? static_cast<uint64_t>(std::round(x)) : 0; }
float luma(const Rgb& c) { return LUMA[0] * c[0] + LUMA[1] * c[1] + LUMA[2] * c[2]; }
Plane box(std::span<const float> p, uint64_t w, uint64_t h, uint64_t r) { return box_mean_f32(p, w, h, r); }

// Reorders the copy it is given. A second rank may be taken from the same copy, as its values are
// still all there. k must be below its size.
float select_rank(Plane& copy, uint64_t k) {
  std::nth_element(copy.begin(), copy.begin() + static_cast<ptrdiff_t>(k), copy.end());
  return copy[k];
}

// Orders floats by their bits, with negatives flipped to run the right way, so that NaN has a
// fixed place; with a plain < a NaN would break the ordering std::stable_sort requires. -0 maps to
// -1 and sorts just before +0.
bool total_less(float a, float b) {
  int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  ia = ia < 0 ? (ia ^ 0x7FFFFFFF) : ia;
  ib = ib < 0 ? (ib ^ 0x7FFFFFFF) : ib;
  return ia < ib;
}

// Keeps 30 percent of the colour's distance from grey. The floor keeps a channel above 0 for later
// divisions when Y is positive; a NaN is passed on by hand because fmax would hide it behind the
// floor.
Rgb desaturate(const Rgb& x) {
  const float Y = luma(x);
  Rgb o;
  for (int c = 0; c < 3; ++c) {
    const float v = Y + 0.3f * (x[c] - Y);
    o[c] = std::isnan(v) ? v : std::fmax(v, 0.001f * Y);
  }
  return o;
}

// A colour of luminance y brought down to luminance `bound` when brighter: scaled, not clipped per channel, so a
// bright sample keeps its hue and an air made of such samples keeps the colour of its sky.
Rgb at_most(const Rgb& c, float y, float bound) {
  if (!(y > bound)) return c;
  const float s = bound / y;
  return {c[0] * s, c[1] * s, c[2] * s};
}

}  // namespace

// ---------------------------------------------------------------------------------------------- filters

Plane min_filter(std::span<const float> p, uint64_t w, uint64_t h, uint64_t r, bool maximum) {
  // The extreme over a square window is found along rows first and then along columns of that
  // result, about 2 * (2r + 1) reads a pixel instead of (2r + 1) squared. NaN never compares as
  // better and is skipped; a window of nothing but NaN gives the starting infinity.
  Plane rows(w * h), out(w * h);
  auto better = [maximum](float cur, float v) { return maximum ? v > cur : v < cur; };
  const float start = maximum ? -INF : INF;
  pool::parallel_for(h, [&](size_t y) {
    for (uint64_t x = 0; x < w; ++x) {
      float m = start;
      // x - r would wrap below 0, hence the test; the window is cut off at the borders.
      for (uint64_t k = x >= r ? x - r : 0; k <= std::min(x + r, w - 1); ++k)
        if (better(m, p[y * w + k])) m = p[y * w + k];
      rows[y * w + x] = m;
    }
  });
  pool::parallel_for(h, [&](size_t y) {
    for (uint64_t x = 0; x < w; ++x) {
      float m = start;
      for (uint64_t k = y >= r ? y - r : 0; k <= std::min<uint64_t>(y + r, h - 1); ++k)
        if (better(m, rows[k * w + x])) m = rows[k * w + x];
      out[y * w + x] = m;
    }
  });
  return out;
}

// Overlap of output cell i with the source pixels. With s = 2.5, cell 1 spans 2.5 to 5.0 and gets
// pixel 2 at weight 0.5 and pixels 3 and 4 at weight 1.
std::vector<std::pair<uint64_t, double>> area_weights(uint64_t i, double s, uint64_t n) {
  std::vector<std::pair<uint64_t, double>> out;
  const double start = static_cast<double>(i) * s, end = std::min(static_cast<double>(i + 1) * s, static_cast<double>(n));
  const uint64_t last = std::min<uint64_t>(static_cast<uint64_t>(std::ceil(end)), n);
  for (uint64_t p = static_cast<uint64_t>(std::floor(start)); p < last; ++p) {
    const double wgt = std::max(std::min(end, static_cast<double>(p + 1)) - std::max(start, static_cast<double>(p)), 0.0);
    if (wgt > 0) out.push_back({p, wgt});
  }
  return out;
}

std::vector<Rgb> shrink_area(std::span<const Rgb> img, uint64_t w, uint64_t h, uint64_t w2, uint64_t h2) {
  std::vector<std::vector<std::pair<uint64_t, double>>> cols(w2);
  for (uint64_t x = 0; x < w2; ++x) cols[x] = area_weights(x, static_cast<double>(w) / static_cast<double>(w2), w);
  std::vector<Rgb> out(w2 * h2);
  pool::parallel_for(h2, [&](size_t y) {
    const auto rows = area_weights(y, static_cast<double>(h) / static_cast<double>(h2), h);
    for (uint64_t x = 0; x < w2; ++x) {
      double acc[3] = {0, 0, 0}, tw = 0;
      for (const auto& [ry, rw] : rows)
        for (const auto& [cx, cw] : cols[x]) {
          const double wt = rw * cw;
          for (int c = 0; c < 3; ++c) acc[c] += wt * img[ry * w + cx][c];
          tw += wt;
        }
      tw = std::max(tw, 1e-12);
      out[y * w2 + x] = {static_cast<float>(acc[0] / tw), static_cast<float>(acc[1] / tw), static_cast<float>(acc[2] / tw)};
    }
  });
  return out;
}

Plane shrink_min(std::span<const float> p, uint64_t w, uint64_t h, uint64_t w2, uint64_t h2) {
  Plane out(w2 * h2);
  pool::parallel_for(h2, [&](size_t y) {
    // The start rounds down and the end up, so cells may share border samples and none is missed:
    // 5 rows shrunk to 3 read rows 0 to 1, 1 to 3 and 3 to 4.
    const uint64_t y0 = y * h / h2, y1 = std::min(((y + 1) * h + h2 - 1) / h2, h);
    for (uint64_t x = 0; x < w2; ++x) {
      const uint64_t x0 = x * w / w2, x1 = std::min(((x + 1) * w + w2 - 1) / w2, w);
      float m = INF;
      for (uint64_t yy = y0; yy < y1; ++yy)
        for (uint64_t xx = x0; xx < x1; ++xx) {
          float v = p[yy * w + xx];
          // A non-finite sample counts as 0 and so pulls the cell's minimum down.
          if (!std::isfinite(v)) v = 0.0f;
          m = std::fmin(m, v);
        }
      out[y * w2 + x] = m;
    }
  });
  return out;
}

Plane upsample(std::span<const float> p, uint64_t w2, uint64_t h2, uint64_t w, uint64_t h) {
  Plane out(w * h);
  pool::parallel_for(h, [&](size_t y) {
    // Sample centres are matched, not corners: from 2 rows to 4, row 1 reads at 1.5 * 2 / 4 - 0.5
    // = 0.25. Positions beyond the first or last centre are held at the edge.
    float py = (static_cast<float>(y) + 0.5f) * static_cast<float>(h2) / static_cast<float>(h) - 0.5f;
    py = std::fmin(std::fmax(py, 0.0f), static_cast<float>(h2 - 1));
    const uint64_t y0 = static_cast<uint64_t>(py), y1 = std::min(y0 + 1, h2 - 1);
    const float fy = py - static_cast<float>(y0);
    for (uint64_t x = 0; x < w; ++x) {
      float px = (static_cast<float>(x) + 0.5f) * static_cast<float>(w2) / static_cast<float>(w) - 0.5f;
      px = std::fmin(std::fmax(px, 0.0f), static_cast<float>(w2 - 1));
      const uint64_t x0 = static_cast<uint64_t>(px), x1 = std::min(x0 + 1, w2 - 1);
      const float fx = px - static_cast<float>(x0);
      const float top = p[y0 * w2 + x0] + (p[y0 * w2 + x1] - p[y0 * w2 + x0]) * fx;
      const float bot = p[y1 * w2 + x0] + (p[y1 * w2 + x1] - p[y1 * w2 + x0]) * fx;
      out[y * w + x] = top + (bot - top) * fy;
    }
  });
  return out;
}

// Three box means in a row come close to a Gaussian.
Plane blur3(std::span<const float> p, uint64_t w, uint64_t h, uint64_t r) {
  Plane a(p.begin(), p.end());
  if (r == 0) return a;
  for (int k = 0; k < 3; ++k) a = box(a, w, h, r);
  return a;
}

// Gives the blurred weights and the blurred weighted colours apart; the caller divides, and can
// first mix in a fallback where the weights run out.
Blurred weighted_blur(std::span<const Rgb> img, std::span<const float> weights, float fraction, uint64_t w, uint64_t h) {
  const uint64_t r = std::max<uint64_t>(nearest(fraction * static_cast<float>(std::max(w, h))), 1);
  Blurred b;
  b.W = blur3(weights, w, h, r);
  for (int c = 0; c < 3; ++c) {
    Plane p(w * h);
    for (size_t i = 0; i < w * h; ++i) p[i] = weights[i] * img[i][c];
    b.B[c] = blur3(p, w, h, r);
  }
  return b;
}

// Solves the tridiagonal smoothing system in place by forward elimination and back substitution.
// wt[k] ties sample k to k + 1, so the last weight is not read. With lambda and weights not
// negative the denominators are at least 1, so no pivoting is needed, and a constant line comes
// out unchanged because the matrix rows sum to 1. cp is scratch of length n.
void solve_line(float* x, const float* wt, size_t n, float lambda, float* cp) {
  if (n <= 1) return;
  auto a_of = [&](size_t k) { return k >= 1 ? -lambda * wt[k - 1] : 0.0f; };
  auto c_of = [&](size_t k) { return k + 2 <= n ? -lambda * wt[k] : 0.0f; };
  {
    const float a = a_of(0), c = c_of(0), b = 1.0f - a - c;
    cp[0] = c / b;
    x[0] = x[0] / b;
  }
  for (size_t k = 1; k < n; ++k) {
    const float a = a_of(k), c = c_of(k), b = 1.0f - a - c;
    const float den = b - cp[k - 1] * a;
    cp[k] = c / den;
    x[k] = (x[k] - x[k - 1] * a) / den;
  }
  for (size_t k = n - 1; k-- > 0;) x[k] = x[k] - cp[k] * x[k + 1];
}

Plane global_smooth(std::span<const float> f, std::span<const float> wh, std::span<const float> wv, uint64_t w, uint64_t h,
                    float lambda, const std::optional<std::pair<std::span<const float>, float>>& conf) {
  Plane u(f.begin(), f.end()), cs;
  if (conf) {
    cs.assign(conf->first.begin(), conf->first.end());
    // Values are smoothed multiplied by their confidence, and the confidence is smoothed alike;
    // the quotient at the end fills doubtful pixels from more confident neighbours.
    for (size_t i = 0; i < u.size(); ++i) u[i] = f[i] * cs[i];
  }
  auto passes = [&](Plane& p, float lt) {
    pool::parallel_for(h, [&](size_t y) {
      std::vector<float> scratch(w);
      solve_line(&p[y * w], &wh[y * w], w, lt, scratch.data());
    });
    // solve_line needs contiguous samples, so a column is copied out and back.
    pool::parallel_for(w, [&](size_t x) {
      std::vector<float> col(h), wc(h), scratch(h);
      for (uint64_t y = 0; y < h; ++y) {
        col[y] = p[y * w + x];
        wc[y] = wv[y * w + x];
      }
      solve_line(col.data(), wc.data(), h, lt, scratch.data());
      for (uint64_t y = 0; y < h; ++y) p[y * w + x] = col[y];
    });
  };
  for (int t = 1; t <= 3; ++t) {
    // The strength falls by a factor of 4 a round, to 0.381, 0.095 and 0.024 times lambda, so the
    // later, weaker passes even out streaks left by treating rows and columns apart.
    const float lt = std::pow(4.0f, static_cast<float>(3 - t)) * (1.5f * lambda) / 63.0f;
    passes(u, lt);
    if (conf) passes(cs, lt);
  }
  if (!conf) return u;
  Plane out(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    const float d = cs[i] + conf->second;
    // The added constant draws the result towards 0 where little confidence reaches; a vanishing
    // divisor leaves the input.
    out[i] = d > 1e-9f ? u[i] / d : f[i];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------- air light

std::optional<AirLight> air_light(std::span<const Rgb> clean, uint64_t w, uint64_t h) {
  const uint64_t n = w * h;
  const uint64_t r = std::max<uint64_t>(nearest(0.012f * static_cast<float>(std::max(w, h))), 1);
  Plane m(n);
  for (size_t i = 0; i < n; ++i) m[i] = std::fmin(std::fmin(clean[i][0], clean[i][1]), clean[i][2]);
  // The darkest channel's minimum over a neighbourhood is high where nothing dark is near, as in
  // haze or sky; a white thing smaller than the window does not pass.
  const Plane dark = min_filter(m, w, h, r);
  auto k = [&](float q) { return std::min<uint64_t>(nearest(static_cast<float>(n - 1) * q), n - 1); };
  Plane work = dark;
  const float p99 = select_rank(work, k(0.99f));
  const float p999 = select_rank(work, k(0.999f));
  // The span is kept to at least 0.1 percent of p999 and 1e-9, so the step below has a width even
  // when the two ranks tie. With p99 = 0.80 and p999 = 0.85, weighting starts at 0.75 and is half
  // at 0.80.
  float span = std::fmax(p999 - p99, 0.001f * std::fabs(p999));
  if (std::isnan(span)) span = p999 - p99;
  span = std::fmax(span, 1e-9f);
  const float lo = p99 - span, hi = p999;
  Plane yc(n);
  for (size_t i = 0; i < n; ++i) yc[i] = luma(clean[i]);
  Plane ywork = yc;
  const float y995 = select_rank(ywork, k(0.995f));
  // The haziest pixels often hold the sun: a candidate brighter than the 99.5th percentile counts at that
  // luminance, or a small disc far above white outweighs the whole hazy sky around it.
  double ws = 0, cs[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const float wt = smoothstep(lo, hi, dark[i]);
    if (wt > 0.0f) {
      ws += wt;
      const Rgb c = at_most(clean[i], yc[i], y995);
      for (int ch = 0; ch < 3; ++ch) cs[ch] += static_cast<double>(wt) * c[ch];
    }
  }
  if (!(ws > 0)) return std::nullopt;
  Rgb air = {static_cast<float>(cs[0] / ws), static_cast<float>(cs[1] / ws), static_cast<float>(cs[2] / ws)};
  float Ya = luma(air);
  // A black picture has no air to estimate, and the ratios below would divide by 0.
  if (!(Ya > 1e-9f) || !(y995 > 1e-9f)) return std::nullopt;
  if (y995 < Ya) {
    for (float& v : air) v *= y995 / Ya;
    Ya = luma(air);
  }
  Rgb Ap;
  for (int c = 0; c < 3; ++c) {
    const float v = std::fmax(air[c], 0.001f * Ya);
    Ap[c] = std::isnan(v) ? air[c] : v;
  }
  const float Yp = luma(Ap);
  AirLight a;
  for (int c = 0; c < 3; ++c) a.global[c] = std::fmax(Yp + 0.3f * (Ap[c] - Yp), 0.001f * Yp);
  // Local contrast.
  const Plane m1 = box(yc, w, h, 1), m2 = box(m1, w, h, 1);
  Plane m1sq(n);
  for (size_t i = 0; i < n; ++i) m1sq[i] = m1[i] * m1[i];
  const Plane q2 = box(m1sq, w, h, 1);
  Plane ratio(n), haze_like(n), skyw(n), D(n);
  std::vector<uint8_t> sky(n);
  for (size_t i = 0; i < n; ++i) {
    // The spread of the smoothed luminance over its mean, from the mean of squares less the square
    // of the mean; rounding can take that below 0, hence the floor.
    const float cv = m2[i] > 1e-9f ? std::sqrt(std::fmax(q2[i] - m2[i] * m2[i], 0.0f)) / m2[i] : 0.0f;
    float rt = INF;
    // The smallest channel ratio decides, so 1 means at least as bright as the air in all three
    // channels.
    for (int c = 0; c < 3; ++c) rt = std::fmin(rt, clean[i][c] / Ap[c]);
    ratio[i] = rt;
    // Sky must be both near the air's brightness and flat: at a ratio of 0.95 or more the contrast
    // has to stay under 0.02.
    sky[i] = smoothstep(0.85f, 0.95f, rt) * (1.0f - smoothstep(0.01f, 0.03f, cv)) > 0.5f;
    D[i] = sky[i] ? 0.0f : INF;
  }
  // Distance from the sky through colours that change little.
  const float eps = 0.0001f * luma(a.global);
  std::vector<Rgb> L(n);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) L[i][c] = std::log(clean[i][c] + eps);
  auto relax = [&](uint64_t i, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= static_cast<int64_t>(w) || y >= static_cast<int64_t>(h)) return;
    const uint64_t j = static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x);
    // The first 0.02 of a step is free, so slow gradients in the sky cost nothing while an edge
    // adds up.
    const float cost = std::fmax(std::fabs(L[i][0] - L[j][0]) + std::fabs(L[i][1] - L[j][1]) + std::fabs(L[i][2] - L[j][2]) - 0.02f, 0.0f);
    const float cand = D[j] + cost;
    if (cand < D[i]) D[i] = cand;
  };
  // Two opposite sweeps spread the distances in place: the forward one takes from neighbours it
  // has already visited, the backward one from the other four. Repeating them lets a path change
  // direction. With no sky D stays infinite, and haze_like below becomes 0.
  for (int it = 0; it < 3; ++it) {
    for (int64_t y = 0; y < static_cast<int64_t>(h); ++y)
      for (int64_t x = 0; x < static_cast<int64_t>(w); ++x) {
        const uint64_t i = static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x);
        relax(i, x - 1, y);
        relax(i, x, y - 1);
        relax(i, x - 1, y - 1);
        relax(i, x + 1, y - 1);
      }
    for (int64_t y = static_cast<int64_t>(h) - 1; y >= 0; --y)
      for (int64_t x = static_cast<int64_t>(w) - 1; x >= 0; --x) {
        const uint64_t i = static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x);
        relax(i, x + 1, y);
        relax(i, x, y + 1);
        relax(i, x + 1, y + 1);
        relax(i, x - 1, y + 1);
      }
  }
  for (size_t i = 0; i < n; ++i) {
    const float e = D[i] / 0.15f;
    haze_like[i] = smoothstep(0.15f, 0.35f, ratio[i]) * std::exp(-(e * e));
    skyw[i] = smoothstep(0.85f, 0.95f, ratio[i]) * haze_like[i];
  }
  // The local airs get the same bound, at the floored air: the sun and the glare around it count as sky but are
  // light sources, and unbounded they would brighten the air over the whole frame, so the hazy distance would
  // look clear against it and near white things hazy.
  std::vector<Rgb> bounded(n);
  for (size_t i = 0; i < n; ++i) bounded[i] = at_most(clean[i], yc[i], Yp);
  const Blurred nb = weighted_blur(bounded, haze_like, 0.015f, w, h);
  const Blurred wb = weighted_blur(bounded, skyw, 0.2f, w, h);
  a.wide.resize(n);
  a.near.resize(n);
  a.deviation.resize(n);
  a.clear_ratio.resize(n);
  a.guide.resize(n);
  for (size_t i = 0; i < n; ++i) {
    Rgb Aw, An;
    // The constant 0.02 acts as a small weight of the global air, so where no sky weight reaches,
    // Aw is Ap.
    for (int c = 0; c < 3; ++c) Aw[c] = std::fmax((wb.B[c][i] + 0.02f * Ap[c]) / (wb.W[i] + 0.02f), 0.001f * Ap[c]);
    if (nb.W[i] > 1e-9f) {
      // The near air takes over as the haze weight around the pixel grows, fully from 0.2.
      const float s = smoothstep(0.0f, 0.2f, nb.W[i]);
      for (int c = 0; c < 3; ++c) An[c] = Aw[c] + (nb.B[c][i] / nb.W[i] - Aw[c]) * s;
    } else {
      An = Aw;
    }
    float dev = 0.0f;
    for (int c = 0; c < 3; ++c) {
      const float q = clean[i][c] / An[c] - 1.0f;
      dev += q * q;
    }
    // Root mean square over the three channels.
    a.deviation[i] = std::sqrt(dev) / 1.7320508f;
    a.wide[i] = desaturate(Aw);
    a.near[i] = desaturate(An);
    float cr = INF;
    for (int c = 0; c < 3; ++c) cr = std::fmin(cr, clean[i][c] / a.wide[i][c]);
    a.clear_ratio[i] = std::fmin(std::fmax(cr, 0.0f), 1.0f);
    for (int c = 0; c < 3; ++c) a.guide[i][c] = std::sqrt(std::fmin(std::fmax(clean[i][c] / a.wide[i][c], 0.0f), 1.5f));
  }
  a.haze_like = std::move(haze_like);
  return a;
}

// ---------------------------------------------------------------------------------------------- haze map

Transition transition(std::span<const Rgb> clean, uint64_t w, uint64_t h, uint64_t i) {
  const uint64_t x = i % w, y = i / w;
  uint64_t dark = i, bright = i;
  for (uint64_t yy = y > 0 ? y - 1 : 0; yy <= std::min(y + 1, h - 1); ++yy)
    for (uint64_t xx = x > 0 ? x - 1 : 0; xx <= std::min(x + 1, w - 1); ++xx) {
      const uint64_t j = yy * w + xx;
      if (luma(clean[j]) < luma(clean[dark])) dark = j;
      if (luma(clean[j]) > luma(clean[bright])) bright = j;
    }
  Transition t;
  const float yb = luma(clean[bright]), yd = luma(clean[dark]);
  // A spread under 20 percent of the brightest sample is not treated as an edge, and two distinct
  // ends are needed for the division by dd.
  if (0.2f * yb <= yb - yd && dark != bright) {
    float dd = 0, vd = 0;
    Rgb d, v;
    for (int c = 0; c < 3; ++c) {
      d[c] = clean[bright][c] - clean[dark][c];
      v[c] = clean[i][c] - clean[dark][c];
      dd += d[c] * d[c];
      vd += v[c] * d[c];
    }
    // Projects the pixel on the line from the darkest to the brightest neighbour: tt is the
    // position along it and e the distance off it, relative to its length.
    const float tt = vd / dd;
    float e2 = 0;
    for (int c = 0; c < 3; ++c) e2 += (v[c] - tt * d[c]) * (v[c] - tt * d[c]);
    const float e = std::sqrt(e2 / dd);
    t.dark = dark;
    t.bright = bright;
    // Falls to 0 for a pure mix of both ends: tt = 0.5 with e = 0 gives 0, while tt = 0, tt = 1 or
    // an e of 0.25 and more gives 1.
    t.own = 1.0f - S(tt / 0.1f) * (1.0f - smoothstep(0.9f, 1.0f, tt)) * (1.0f - S((e - 0.1f) / 0.15f));
    t.along = std::fmin(std::fmax(tt, 0.0f), 1.0f);
    return t;
  }
  t.dark = t.bright = i;
  return t;
}

HazeMap haze_map(std::span<const Rgb> clean, uint64_t w, uint64_t h, const AirLight& air) {
  // Half size, rounded up so that 5 becomes 3 and 1 stays 1.
  const uint64_t n = w * h, w2 = w - w / 2, h2 = h - h / 2, n2 = w2 * h2;
  const std::vector<Rgb> G = shrink_area(air.guide, w, h, w2, h2);
  const Plane R1 = box(air.clear_ratio, w, h, 1);
  const Plane T = shrink_min(R1, w, h, w2, h2);
  // Structure: the guide's edges without its texture.
  std::array<Plane, 3> P, Sp;
  for (int c = 0; c < 3; ++c) {
    P[c].resize(n2);
    for (size_t i = 0; i < n2; ++i) P[c][i] = G[i][c];
    Sp[c] = P[c];
  }
  float sigma = 0.003f * static_cast<float>(std::max(w2, h2));
  // Each round smooths the original P again, with weights taken from the last result. Texture
  // fades from the blurred copy and gets large weights; an edge outlives the blur and gets small
  // ones.
  for (int it = 0; it < 4; ++it) {
    Plane g(n2), wh(n2), wv(n2);
    for (uint64_t y = 0; y < h2; ++y)
      for (uint64_t x = 0; x < w2; ++x) {
        float s = 0;
        for (int c = 0; c < 3; ++c) {
          const float dx = x + 1 < w2 ? Sp[c][y * w2 + x + 1] - Sp[c][y * w2 + x] : 0.0f;
          const float dy = y + 1 < h2 ? Sp[c][(y + 1) * w2 + x] - Sp[c][y * w2 + x] : 0.0f;
          s += std::sqrt(dx * dx + dy * dy);
        }
        g[y * w2 + x] = s / 3.0f;
      }
    // Three boxes of radius r have variance r * r + r; this solves that for sigma squared. A sigma
    // of 0.5 gives 0.2, rounded to no blur.
    const uint64_t r = nearest(std::sqrt(sigma * sigma + 0.25f) - 0.5f);
    std::array<Plane, 3> Bl;
    for (int c = 0; c < 3; ++c) Bl[c] = blur3(Sp[c], w2, h2, r);
    for (uint64_t y = 0; y < h2; ++y)
      for (uint64_t x = 0; x < w2; ++x) {
        const uint64_t i = y * w2 + x;
        if (x + 1 < w2) {
          float dB = 0;
          for (int c = 0; c < 3; ++c) dB += std::fabs(Bl[c][i + 1] - Bl[c][i]);
          wh[i] = 1.0f / std::fmax(dB / 3.0f, 0.001f) / std::fmax(g[i], 0.02f);
        }
        if (y + 1 < h2) {
          float dB = 0;
          for (int c = 0; c < 3; ++c) dB += std::fabs(Bl[c][i + w2] - Bl[c][i]);
          wv[i] = 1.0f / std::fmax(dB / 3.0f, 0.001f) / std::fmax(g[i], 0.02f);
        }
      }
    for (int c = 0; c < 3; ++c) Sp[c] = global_smooth(P[c], wh, wv, w2, h2, 0.015f, std::nullopt);
    sigma = std::fmax(sigma / 2.0f, 0.5f);
  }
  // A low weighted percentile of the ratio among nearby pixels of like structure.
  const uint64_t rr = std::max<uint64_t>(nearest(0.012f * static_cast<float>(std::max(w2, h2))), 1);
  // Sampling on a grid of this step bounds the work: a longer side of 1000 gives rr = 12, step = 4
  // and Rw = 16, so at most 8 samples an axis.
  const uint64_t step = std::max<uint64_t>(rr / 3, 1), Rw = rr + step;
  Plane low(n2);
  pool::parallel_for(h2, [&](size_t y) {
    std::vector<std::pair<float, float>> list;
    list.reserve(100);
    for (uint64_t x = 0; x < w2; ++x) {
      list.clear();
      // The first row and column with a weight above 0, which the next line rounds up to the grid.
      const uint64_t ys = y + 1 > Rw ? y + 1 - Rw : 0, xs = x + 1 > Rw ? x + 1 - Rw : 0;
      const uint64_t y0 = (ys + step - 1) / step * step, x0 = (xs + step - 1) / step * step;
      for (uint64_t v = y0; v < std::min(h2, y + Rw); v += step)
        for (uint64_t u = x0; u < std::min(w2, x + Rw); u += step) {
          float diff = 0;
          for (int c = 0; c < 3; ++c) diff += std::fabs(Sp[c][y * w2 + x] - Sp[c][v * w2 + u]);
          const float wt = (1.0f - std::fabs(static_cast<float>(v) - static_cast<float>(y)) / static_cast<float>(Rw)) *
                           (1.0f - std::fabs(static_cast<float>(u) - static_cast<float>(x)) / static_cast<float>(Rw)) *
                           (1.0f - smoothstep(0.1f, 0.3f, diff));
          if (wt > 0.0f) list.push_back({T[v * w2 + u], wt});
        }
      // The pixel itself joins at full weight, so the list is never empty.
      list.push_back({T[y * w2 + x], 1.0f});
      std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
      float sum = 0;
      for (const auto& e : list) sum += e.second;
      // Takes the value at which a tenth of the weight is reached. For 0.2 at weight 0.5 and 0.4
      // at weight 9.5, q is 1 and the result 0.2 + 0.2 * 0.5 / 9.5, about 0.21. A plain minimum
      // would follow one stray sample however light.
      const float q = 0.1f * sum;
      float res = list[0].first;
      if (!(list[0].second >= q)) {
        float cum = 0;
        for (size_t j = 0; j < list.size(); ++j) {
          if (cum + list[j].second >= q && j > 0) {
            const float t = std::fmin(std::fmax((q - cum) / list[j].second, 0.0f), 1.0f);
            res = list[j - 1].first + (list[j].first - list[j - 1].first) * t;
            break;
          }
          cum += list[j].second;
        }
      }
      low[y * w2 + x] = res;
    }
  });
  const Plane H = upsample(low, w2, h2, w, h);
  HazeMap m;
  m.protect.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Protects what looks like haze itself and what is close to the air's own colour; a deviation
    // of 0.1 gives 0.5 by the second rule.
    const float p = std::fmax(air.haze_like[i], 1.0f - smoothstep(0.0f, 0.2f, air.deviation[i]));
    m.protect[i] = std::isnan(p) ? air.haze_like[i] : p;
  }
  m.transitions.resize(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) m.transitions[i] = transition(clean, w, h, i);
  });
  Plane conf(n), wh(n, 0.0f), wv(n, 0.0f);
  // Protected pixels and edge mixes say little about the haze over them, so they get low
  // confidence and are filled in from around.
  for (size_t i = 0; i < n; ++i) conf[i] = (1.0f - m.protect[i]) * m.transitions[i].own;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t i = y * w + x;
      if (x + 1 < w) {
        float d = 0;
        for (int c = 0; c < 3; ++c) d += std::fabs(air.guide[i + 1][c] - air.guide[i][c]);
        wh[i] = std::exp(-d / 0.03f);
      }
      if (y + 1 < h) {
        float d = 0;
        for (int c = 0; c < 3; ++c) d += std::fabs(air.guide[i + w][c] - air.guide[i][c]);
        wv[i] = std::exp(-d / 0.03f);
      }
    }
  // The side in units of 1024 pixels. Smoothing reach grows with the root of lambda, so squaring
  // the side keeps it the same share of the picture: 1024 gives 3000 and 2048 gives 12000.
  const float side = static_cast<float>(std::max(w, h)) * 0.0009765625f;
  const Plane F = global_smooth(H, wh, wv, w, h, 3000.0f * side * side, std::make_pair(std::span<const float>(conf), 0.01f));
  m.haze_amount.resize(n);
  // Haze above the pixel's smallest ratio to the air would mean a channel below 0 once its light
  // is taken off; the cap of 0.95 leaves some transmission.
  for (size_t i = 0; i < n; ++i)
    m.haze_amount[i] = std::fmin(std::fmin(std::fmax(F[i], 0.0f), air.clear_ratio[i]), 0.95f);
  return m;
}

// ---------------------------------------------------------------------------------------------- model

namespace {

Rgb clear_at(const Rgb& c, uint64_t i, const AirLight& air, const HazeMap& hm) {
  const Rgb& A = air.wide[i];
  float d = INF;
  for (int k = 0; k < 3; ++k) {
    const float q = c[k] / A[k];
    d = std::fmin(d, q >= INF ? INF : q);
  }
  d = std::fmin(std::fmax(d, 0.0f), 0.999f);
  const float hz = hm.haze_amount[i];
  float m = std::fmin(d, hz);
  if (std::isnan(m)) m = hz;
  // At most nine tenths of the haze is cleared, and a pixel with protection near 1 gets a t near 1
  // and hardly changes.
  const float lower = std::fmax(1.0f - 0.9f * m, hm.protect[i]);
  const float keep = 0.25f + 0.6f * (1.0f - S(m / 0.15f));
  // Chosen so that clearing against A leaves the darkest channel at keep times its value: d = 0.5
  // and keep = 0.25 give te = 0.571, and 0.5 - 0.75 * 0.5 = 0.125. Taking the larger of this and
  // lower stops the clearing there.
  const float te = (1.0f - d) / (1.0f - keep * d);
  float t = std::fmax(lower, te);
  if (std::isnan(t)) t = lower;
  t = std::fmin(t, 1.0f);
  const float kk = 1.0f / t - 1.0f;
  Rgb out;
  for (int k = 0; k < 3; ++k) {
    const float aeff = A[k] + (air.near[i][k] - A[k]) * hm.protect[i];
    // Subtracts a share of what the air exceeds the channel by, so a channel brighter than the air
    // is left as it is.
    out[k] = c[k] - kk * std::fmax(aeff - c[k], 0.0f);
  }
  return out;
}

}  // namespace

// m holds the three channel rows, the held haze and the air, in that order. Negative k adds haze
// and positive k clears it; k = 1 goes all the way to the fitted colour, and smaller values blend
// towards it before the colour limit is applied.
Rgb dehaze_pixel(const Rgb& c, float k, const std::array<Coef, 5>& m) {
  namespace dc = gpu::dev_constants;
  if (k == 0) return c;
  auto dot = [&](const Coef& a) { return a[0] * c[0] + a[1] * c[1] + a[2] * c[2] + a[3]; };
  const Coef& air = m[4];
  // A linear fit can leave the range of its targets, hence the clamp.
  const float held = std::clamp(dot(m[3]), 0.0f, 1.0f);
  Rgb out;
  if (k < 0) {
    // Haze added: the air's light laid over, more where more haze is held.
    const float v = -k * dc::HAZE_ADD_MOST * (dc::HAZE_ADD_NEAR + (1.0f - dc::HAZE_ADD_NEAR) * held);
    for (int i = 0; i < 3; ++i) out[i] = c[i] * (1.0f - v) + air[i] * v;
    return out;
  }
  // The cleared colour, never below the least clearing the air and the haze held allow.
  const float keep =
      dc::HAZE_KEEPS + (dc::HAZE_KEEPS_CLEAR - dc::HAZE_KEEPS) * (1.0f - smoothstep(0.0f, dc::HAZE_CLEAR_UP_TO, held));
  float darkest = 1.0f;
  for (int i = 0; i < 3; ++i) darkest = std::fmin(darkest, c[i] / std::fmax(air[i], 1e-9f));
  darkest = std::clamp(darkest, 0.0f, 0.999f);
  // The same kind of floor as in clear_at, worked out again because the fitted colour can fall
  // below it.
  const float te = std::fmin((1.0f - darkest) / (1.0f - keep * darkest), 1.0f);
  Rgb r;
  for (int i = 0; i < 3; ++i) {
    const float least = c[i] - std::fmax(air[i] - c[i], 0.0f) * (1.0f / te - 1.0f);
    r[i] = c[i] + k * (std::fmax(dot(m[static_cast<size_t>(i)]), least) - c[i]);
  }
  // The colour held to a little more than the spread it had.
  const float lc = luma(c), lr = luma(r);
  if (lc > 1e-9f && lr > 1e-9f) {
    float was = 0, now = 0;
    for (int i = 0; i < 3; ++i) {
      was = std::fmax(was, std::fabs(c[i] - lc) / lc);
      now = std::fmax(now, std::fabs(r[i] - lr) / lr);
    }
    // Spread is the largest channel distance from the luminance, relative to it. Scaling about lr
    // brings it down to exactly this limit and keeps the channels' proportions around grey.
    const float most = was * (1.0f + dc::HAZE_MORE_COLOR * k);
    if (now > most)
      for (float& v : r) v = lr + (v - lr) * most / now;
  }
  for (int i = 0; i < 3; ++i) out[i] = std::fmax(r[i], 0.0f);
  return out;
}

namespace {

// The haze the development clears, for the haze view: the light the dehaze pass takes from each pixel at full
// strength, against the light of the air there (1: as much light as the air holds). Worked out with the pass's
// own arithmetic on the fitted planes, so that the sky, the air-coloured things and whatever else the clearing
// leaves show nothing, whatever haze the map gave them; a mean of radius 1 keeps texture from speckling it.
Plane shown_haze(std::span<const Rgb> clean, const Model& m) {
  const size_t n = clean.size();
  Plane removed(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      const Rgb j = dehaze_pixel(clean[i], 1.0f, {m.row0[i], m.row1[i], m.row2[i], m.held[i], m.air[i]});
      const float v = (luma(clean[i]) - luma(j)) / luma({m.air[i][0], m.air[i][1], m.air[i][2]});
      // A division that fails counts as no haze.
      removed[i] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    }
  });
  return box(removed, m.width, m.height, 1);
}

}  // namespace

std::optional<Model> Model::fit(std::span<const Rgb> pixels, uint64_t w, uint64_t h) {
  const uint64_t n = w * h;
  if (n == 0 || pixels.size() != n) return std::nullopt;
  std::vector<Rgb> clean(n);
  // Non-finite samples become 0 along with negative ones, as later steps take logs and ratios.
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) clean[i][c] = std::isfinite(pixels[i][c]) ? std::fmax(pixels[i][c], 0.0f) : 0.0f;
  auto air = haze::air_light(clean, w, h);
  if (!air) return std::nullopt;
  const HazeMap hm = haze_map(clean, w, h, *air);
  std::vector<Rgb> J(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      const Rgb j0 = clear_at(clean[i], i, *air, hm);
      const Transition& t = hm.transitions[i];
      // An edge mix is rebuilt from its cleared dark and bright neighbours in the same proportion,
      // because clearing the mix as if it were one surface could leave a fringe along the edge.
      if (t.own >= 1.0f) {
        J[i] = j0;
        continue;
      }
      const Rgb jd = clear_at(clean[t.dark], t.dark, *air, hm), jb = clear_at(clean[t.bright], t.bright, *air, hm);
      for (int c = 0; c < 3; ++c) J[i][c] = (1.0f - t.own) * (jd[c] + t.along * (jb[c] - jd[c])) + t.own * j0[c];
    }
  });
  Model m;
  m.width = w;
  m.height = h;
  m.air_light = air->global;
  m.held_target.resize(n);
  // Protection raises the target towards the pixel's full ratio: haze 0.2 with a ratio of 0.8 and
  // protection 0.5 gives 0.5.
  for (size_t i = 0; i < n; ++i)
    m.held_target[i] = hm.haze_amount[i] + std::fmax(air->clear_ratio[i] - hm.haze_amount[i], 0.0f) * hm.protect[i];
  auto mean = [&](auto f) {
    Plane p(n);
    for (size_t i = 0; i < n; ++i) p[i] = f(i);
    return box(p, w, h, 2);
  };
  std::array<Plane, 3> mu;
  for (int c = 0; c < 3; ++c) mu[c] = mean([&](size_t i) { return clean[i][c]; });
  // The covariance is symmetric, so six products do for nine entries; idx below maps a row and
  // column to the right one.
  const int pr[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  std::array<Plane, 6> prod;
  for (int k = 0; k < 6; ++k) prod[k] = mean([&](size_t i) { return clean[i][pr[k][0]] * clean[i][pr[k][1]]; });
  auto target = [&](int t, size_t i) { return t < 3 ? J[i][t] : m.held_target[i]; };
  std::array<Plane, 4> mt;
  std::array<std::array<Plane, 3>, 4> mct;
  for (int t = 0; t < 4; ++t) {
    mt[t] = mean([&](size_t i) { return target(t, i); });
    for (int c = 0; c < 3; ++c) mct[t][c] = mean([&](size_t i) { return clean[i][c] * target(t, i); });
  }
  std::array<Plane, 16> coef;
  for (auto& p : coef) p.resize(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      const float u[3] = {mu[0][i], mu[1][i], mu[2][i]};
      const float Y = std::fmax(LUMA[0] * u[0] + LUMA[1] * u[1] + LUMA[2] * u[2], 1e-6f);
      // The penalty is e1 on the diagonal plus e2 in all nine entries. Along grey that comes to
      // 0.0001 Y squared and across it to 0.01 Y squared, so the slopes follow brightness freely
      // and colour differences a hundred times more stiffly. Tying it to Y squared makes it
      // independent of exposure.
      const float e1 = 0.01f * Y * Y, e2 = (0.0001f * Y * Y - e1) / 3.0f;
      const int idx[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
      float Sg[3][3];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) Sg[r][c] = prod[idx[r][c]][i] - u[r] * u[c] + e2 + (r == c ? e1 : 0.0f);
      double s[3][3];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s[r][c] = Sg[r][c];
      const double adj[3][3] = {{s[1][1] * s[2][2] - s[1][2] * s[2][1], s[0][2] * s[2][1] - s[0][1] * s[2][2], s[0][1] * s[1][2] - s[0][2] * s[1][1]},
                                {s[1][2] * s[2][0] - s[1][0] * s[2][2], s[0][0] * s[2][2] - s[0][2] * s[2][0], s[0][2] * s[1][0] - s[0][0] * s[1][2]},
                                {s[1][0] * s[2][1] - s[1][1] * s[2][0], s[0][1] * s[2][0] - s[0][0] * s[2][1], s[0][0] * s[1][1] - s[0][1] * s[1][0]}};
      const double det = s[0][0] * adj[0][0] + s[0][1] * adj[1][0] + s[0][2] * adj[2][0];
      float inv[3][3] = {};
      // Without a usable inverse the slopes stay 0 and the fit is the window's mean. A flat window
      // at the luminance floor ends up here: its determinant is about 1e-44.
      if (std::isfinite(det) && std::fabs(det) >= 1e-30)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) inv[r][c] = static_cast<float>(adj[r][c] / det);
      for (int t = 0; t < 4; ++t) {
        float p[3] = {0, 0, 0};
        // The penalty pulls a colour row towards a plain gain on its own channel, not towards 0,
        // so a flat window still scales its colour. The held haze gets no such gain and is drawn
        // to a constant.
        if (t < 3 && u[t] > 1e-9f) p[t] = mt[t][i] / u[t];
        float rhs[3];
        for (int r = 0; r < 3; ++r) {
          float rp = 0;
          for (int c = 0; c < 3; ++c) rp += (e2 + (r == c ? e1 : 0.0f)) * p[c];
          rhs[r] = mct[t][r][i] - u[r] * mt[t][i] + rp;
        }
        float a[3];
        for (int r = 0; r < 3; ++r) a[r] = inv[r][0] * rhs[0] + inv[r][1] * rhs[1] + inv[r][2] * rhs[2];
        coef[4 * t][i] = a[0];
        coef[4 * t + 1][i] = a[1];
        coef[4 * t + 2][i] = a[2];
        // The offset makes the fit pass through the window means.
        coef[4 * t + 3][i] = mt[t][i] - (a[0] * u[0] + a[1] * u[1] + a[2] * u[2]);
      }
    }
  });
  // A pixel lies in many fitted windows, and averaging their coefficients smooths the change from
  // one to the next. This has to come before the rows are filled.
  for (auto& p : coef) p = box(p, w, h, 2);
  std::vector<Coef>* rows[4] = {&m.row0, &m.row1, &m.row2, &m.held};
  for (int t = 0; t < 4; ++t) {
    rows[t]->resize(n);
    for (size_t i = 0; i < n; ++i) (*rows[t])[i] = {coef[4 * t][i], coef[4 * t + 1][i], coef[4 * t + 2][i], coef[4 * t + 3][i]};
  }
  m.air.resize(n);
  for (size_t i = 0; i < n; ++i) m.air[i] = {air->wide[i][0], air->wide[i][1], air->wide[i][2], 1.0f};
  // Comes last, since it runs dehaze_pixel on the finished rows, held haze and air, and reads the
  // model's size.
  m.haze_shown = shown_haze(clean, m);
  return m;
}

// Built on the first call; the language has that construction happen once even when threads race
// for it.
HazeCache& HazeCache::global() {
  static HazeCache c;
  return c;
}

}  // namespace haze
