/*
 * Turns the film settings and the image size into lookup tables and pixel-scaled parameters.
 * prepare_film samples the density curves, normalises each layer by its minimum density and gamma,
 * and builds an output table: plain transmittance for slides, a balanced print curve for
 * negatives. The remaining part converts sizes on film to pixels and exposure to log offsets. The
 * order matters, since the print curve reads the dmin, gammas and gray set before it.
 */
#include <algorithm>
#include <cmath>

#include "adjust/adjust_color.h"
#include "adjust/adjustments.h"
#include "filters/gradient.h"
#include "adjust/scan.h"

namespace {

float encode_srgb(float v) { return gradient::srgb_encode(v); }

// Row-major product a * b, so the result applies b first.
std::array<float, 9> matmul(const std::array<float, 9>& a, const std::array<float, 9>& b) {
  std::array<float, 9> r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return r;
}

float inverse_at(const Unrender& u, float S) {
  const auto& t = u.inverse;
  float pos = std::fmin(std::fmax((S + 20.0f) / 20.0f, 0.0f), 1.0f) * 4095.0f;
  // Stops one short of the end so that t[i + 1] exists; S = 0 then reads the last entry with a
  // fraction of 1.
  size_t i = std::min(static_cast<size_t>(pos), size_t{4094});
  return t[i] + (t[i + 1] - t[i]) * (pos - static_cast<float>(i));
}

}  // namespace

namespace adjust {

// film.stock must be set, as it is dereferenced without a test.
PreparedFilm prepare_film(const Film& film, uint64_t width, uint64_t height) {
  PreparedFilm p;
  const FilmStockData d = film_stock_data(*film.stock, film.filter);
  p.unrender = film::unrender_shared();
  const Unrender& un = *p.unrender;
  // Densities over log exposure.
  for (int l = 0; l < 3; ++l) {
    p.densities[l].resize(2048);
    for (int i = 0; i < 2048; ++i) p.densities[l][i] = d.curves[l].eval(-7.0f + 9.0f * static_cast<float>(i) / 2047.0f);
  }
  for (int l = 0; l < 3; ++l) {
    // Slide density falls with exposure, so its minimum is at the last knot; for negatives it is
    // at the first.
    const FilmCurve& c = d.curves[l];
    if (c.is_softplus())
      p.dmin[l] = c.softplus.base;
    else
      p.dmin[l] = d.kind == 1 ? c.knots.back().second : c.knots.front().second;
    p.gammas[l] = d.gammas[l];
    p.gray[l] = (c.eval(d.gray_log_exposure) - p.dmin[l]) / p.gammas[l];
  }
  const float e_film = std::fmin(std::fmax(film.exposure, -3.0f), 3.0f) * std::log10(2.0f);
  // Scene value that the display curve shows as 0.18, about 0.08. scene_scale below maps it back
  // to 0.18.
  const float S_gray = std::exp2(inverse_at(un, std::log2(0.18f)));
  if (d.kind == 1) {
    for (int l = 0; l < 3; ++l) {
      p.outputs[l].resize(2048);
      for (int i = 0; i < 2048; ++i)
        p.outputs[l][i] = encode_srgb(std::pow(10.0f, -4.5f * static_cast<float>(i) / 2047.0f));
    }
  } else {
    const float top = std::fmin(1.0f, 0.18f * std::exp2(std::fmin(film::reference_g(2.473931f), 2.473931f)));
    const float S_white = std::exp2(inverse_at(un, std::log2(top)));
    const float W = std::log10(S_white / S_gray);
    const float cpaper = d.print_contrast * 4.0f / 2.32f;
    // Print tone for a relative density u. The constant makes T(0) equal 0.18, and the scaling in
    // cpaper makes print_contrast the steepest density slope.
    auto T = [&](float u) { return std::pow(10.0f, -2.32f / (1.0f + std::exp(cpaper * u + 0.7491653f))); };
    const float xg = d.gray_log_exposure + e_film;
    for (int l = 0; l < 3; ++l) {
      const FilmCurve& c = d.curves[l];
      auto z = [&](float x) { return (c.eval(x) - p.dmin[l]) / p.gammas[l] - p.gray[l]; };
      const float zb = z(xg - std::log10(128.0f)), zg = z(xg), zw = z(xg + W);
      // Where offset u puts gray once black, seven stops below it, maps to 0 and white to 1. The
      // search below looks for the u that gives 0.18, so film exposure is balanced out in the
      // print.
      auto r_at = [&](float u, bool* ok) {
        float tb = T(u + zb), tw = T(u + zw);
        *ok = tw > tb;
        if (!*ok) return 0.0f;
        return std::fmin(std::fmax((T(u + zg) - tb) / (tw - tb), 0.0f), 1.0f);
      };
      auto u_of = [](int j) { return j == 800 ? 4.0f : -4.0f + 0.01f * static_cast<float>(j); };
      float r[801];
      for (int j = 0; j <= 800; ++j) {
        bool ok;
        r[j] = r_at(u_of(j), &ok);
      }
      int jmin = 0;
      for (int j = 1; j <= 800; ++j)
        if (r[j] < r[jmin]) jmin = j;
      int jhit = -1;
      // Starting at the minimum picks the crossing where r climbs through 0.18. Without one, us
      // stays at 4.
      for (int j = jmin; j <= 800; ++j)
        if (r[j] >= 0.18f) {
          jhit = j;
          break;
        }
      float us = 4.0f;
      if (jhit == jmin) {
        us = u_of(jhit);
      } else if (jhit > 0) {
        float lo = u_of(jhit - 1), hi = u_of(jhit), mid = lo;
        for (int it = 0; it < 30; ++it) {
          mid = 0.5f * (lo + hi);
          bool ok;
          float rm = r_at(mid, &ok);
          if (rm < 0.18f || !ok)
            lo = mid;
          else
            hi = mid;
        }
        us = mid;
      }
      const float Tb = T(us + zb), Tw = T(us + zw);
      const float K = (1.0f - Tb) / (Tw - Tb);
      p.outputs[l].resize(2048);
      for (int i = 0; i < 2048; ++i) {
        float zz = -6.0f + 12.0f * static_cast<float>(i) / 2047.0f;
        float v = Tw <= Tb ? 0.0f : (T(zz + us) - Tb) / (Tw - Tb);
        if (v > 0.8f && K > 1.0f) {
          // Rolls off highlights so that K, the level of bare paper, lands on 1 with a matching
          // slope at 0.8. For K = 1.2 the exponent is 2 and v = 1 becomes 0.95.
          float w = std::fmin(1.0f, (v - 0.8f) / (K - 0.8f));
          v = 0.8f + 0.2f * (1.0f - std::pow(1.0f - w, (K - 0.8f) / 0.2f));
        } else {
          v = std::fmin(std::fmax(v, 0.0f), 1.0f);
        }
        p.outputs[l][i] = encode_srgb(v);
      }
    }
  }
  // Pixel scale.
  const float neg = film.format == FilmFormat::Large ? 120000.0f : film.format == FilmFormat::Medium ? 70000.0f : 36000.0f;
  // Film length per pixel of the longer side: Small at 6000 pixels gives 6. Grain of size 7 then
  // spans 1.17 pixels, and its sigma stops growing once pixels are smaller than the grain.
  const float um = neg / static_cast<float>(std::max<uint64_t>({width, height, 1}));
  const float g = std::fmin(2.0f, std::fmax(0.0f, film.grain));
  for (int l = 0; l < 3; ++l)
    p.grain_sigma[l] = d.grain_factors[l] * g * d.granularity / 1000.0f * 48.0f / std::fmax(um, d.grain_size);
  p.grain_cell = d.grain_size / um;
  p.grain_shared = d.grain_shared;
  const float h = std::fmin(2.0f, std::fmax(0.0f, film.halation));
  for (int l = 0; l < 3; ++l) p.halation[l] = h * d.halation[l];
  p.halation_radii = {150.0f / um, 500.0f / um};
  for (int l = 0; l < 3; ++l) {
    p.spread[l] = d.spread[l] / um;
    p.adjacency_spread[l] = d.adjacency_spread[l] / um;
    p.adjacency_amount[l] = d.adjacency[l];
  }
  const float s = d.interlayer, t = d.green_interlayer;
  // Each row sums to 1, so equal values in all layers pass unchanged and only differences between
  // layers grow.
  p.interlayer = {{{1 + s, -s / 2, -s / 2}, {-s / 2 - t, 1 + s + t, -s / 2}, {-s / 2, -s / 2, 1 + s}}};
  // Uses the same e_film as xg above; otherwise the print balance would not match the exposure.
  for (int l = 0; l < 3; ++l) p.layer_offsets[l] = d.layer_offsets[l] + e_film;
  if (film.daylight) {
    if (*film.stock == FilmStock::CineStill800T) {
      p.layer_offsets[0] += -0.214f;
      p.layer_offsets[2] += 0.289f;
    } else if (*film.stock == FilmStock::Vision3_200T) {
      p.layer_offsets[0] += -0.212f;
      p.layer_offsets[2] += 0.297f;
    }
  }
  p.exposure_rows = d.exposure_rows;
  p.gray_log_exposure = d.gray_log_exposure;
  p.scene_scale = 0.18f / S_gray;
  p.to_prophoto = matmul(adjust_color::from_xyz(Space::ProPhoto), adjust_color::to_xyz(Space::Srgb));
  p.from_prophoto = matmul(adjust_color::from_xyz(Space::Srgb), adjust_color::to_xyz(Space::ProPhoto));
  const float side = static_cast<float>(std::max(width, height));
  const float rr = std::fmax(std::round(0.004f * side), 2.0f);
  // Standard deviation of a box of radius rr: a side of 6000 gives rr = 24 and a sigma of about
  // 14.1.
  p.area_sigma = std::sqrt(rr * (rr + 1.0f) / 3.0f);
  p.area_epsilon = 0.1f;
  p.strength = std::fmin(1.0f, film.strength);
  p.kind = d.kind;
  return p;
}

}  // namespace adjust
