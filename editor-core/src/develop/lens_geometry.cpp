/*
 * Turns a shot and its settings into a Geometry, and a Geometry into the numbers the GPU lens
 * kernel takes. lens_geometry looks up and evaluates the profile, then geometry_of settles which
 * colour fit applies. lens_kernel_params samples the profile's curves into tables, after auto_fill
 * has found the zoom. Both read the distortion through distortion_at, so the border test and the
 * table follow the same curve. Profile radii are pixels from the frame centre times mm_per_px /
 * hugin_mm.
 */
#include "develop/lens_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <variant>

#include "gpu/dev_params.h"
#include "gpu/param_block.h"

namespace lens {

static_assert(sizeof(gpu::LensParams) == PRM_COUNT * sizeof(float));

namespace {

// Source radius over corrected radius at a corrected radius X.
double ratio(const lensprofile::DistortionModel& m, double X) {
  const double x = std::max(X, 1e-12);
  if (auto* p = std::get_if<lensprofile::Poly5>(&m)) return 1.0 + p->k1 * X * X + p->k2 * X * X * X * X;
  if (auto* p = std::get_if<lensprofile::DistPoly3>(&m)) {
    // Dividing by 1 - k1 first makes the ratio tend to 1 at the centre, so the middle of the image
    // keeps its scale. With k1 = 0.01 and X = 1, u is about 1.0101 and the ratio about 1.0103. The
    // last model does the same with d.
    const double u = X / (1.0 - p->k1);
    return u * (p->k1 * u * u + 1.0 - p->k1) / x;
  }
  const auto& p = std::get<lensprofile::PtLens>(m);
  const double d = 1.0 - p.a - p.b - p.c;
  const double u = X / d;
  return (p.a * u * u * u + p.b * u * u + p.c * u + d) * u / x;
}

double distortion_at(const Geometry& g, double r) {
  if (!g.profile || !g.profile->dist || r < 1e-9) return 1.0;
  // The amount blends between no correction and the full curve: a ratio of 1.02 at amount 0.5
  // gives 1.01.
  return 1.0 + (ratio(*g.profile->dist, r) - 1.0) * g.amounts.distortion;
}

double fit_at(const std::array<float, 3>& c, double r2) { return c[0] + c[1] * r2 + c[2] * r2 * r2; }

std::string bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return std::to_string(b);
}

}  // namespace

// NaN is replaced before the clamp, which would let it through. A value of 50 gives 1.0015.
float manual_scale(float v) { return 1.0f + (std::isnan(v) ? 0.0f : std::clamp(v, -100.0f, 100.0f)) * 0.003f / 100.0f; }

Geometry geometry_of(std::optional<lensprofile::Profile> profile, const Develop& d, const CaFit& measured) {
  Geometry g;
  // A profile without any calibration is dropped, so does_nothing can take a present profile as
  // work to do.
  if (profile && (profile->dist || profile->tca || profile->vig)) g.profile = std::move(profile);
  g.amounts = lensprofile::Amounts::of(d);
  // The profile's own colour correction takes the place of the measured fit; with both in force
  // the colour shift would be corrected twice.
  if (g.profile && g.profile->tca && d.lens_ca > 0.0f)
    g.fit = CaFit{};
  else
    g.fit = d.ca_auto ? measured : CaFit{};
  return g;
}

Geometry lens_geometry(const ShotInfo& shot, const Develop& d, const CaFit& measured, uint64_t width,
                       uint64_t height) {
  std::optional<lensprofile::Profile> profile;
  if (d.lens_profile) {
    if (auto match = lensprofile::lens_profile_for_shot(shot, d))
      profile = lensprofile::Profile::evaluate(*match->lens, match->camera_crop, shot.focal, shot.aperture, width,
                                               height);
  }
  return geometry_of(std::move(profile), d, measured);
}

bool does_nothing(const Geometry& g, const Develop& d) {
  return !g.profile && d.distortion == 0.0f && d.ca_red == 0.0f && d.ca_blue == 0.0f && g.fit.is_identity();
}

uint64_t geometry_key(uint64_t key, const Geometry& g, const Develop& d) {
  if (does_nothing(g, d)) return key;
  std::string t = g.profile ? g.profile->to_text() : std::string("no profile");
  t += ";" + g.amounts.to_text() + ";fit=";
  for (float v : g.fit.red) t += bits(v) + ",";
  for (float v : g.fit.blue) t += bits(v) + ",";
  // The colour scales enter the key after clamping, so 100 and 150 share a result.
  t += ";distortion=" + bits(d.distortion) + ";red=" + bits(manual_scale(d.ca_red)) +
       ";blue=" + bits(manual_scale(d.ca_blue));
  return lensprofile::chain_key(key, t);
}

// Finds the smallest zoom f between 0.5 and 2 at which 33 points along each edge, divided by f and
// then distorted, still land inside the source. The search relies on a larger f passing whenever a
// smaller one does.
double auto_fill(const Geometry& g, uint64_t width, uint64_t height) {
  if (!g.profile || !g.profile->dist || g.amounts.distortion == 0.0f || g.profile->fisheye) return 1.0;
  const double hw = static_cast<double>(width) / 2.0, hh = static_cast<double>(height) / 2.0;
  std::vector<std::pair<double, double>> border;
  for (int i = 0; i <= 32; ++i) {
    const double t = i / 32.0;
    border.emplace_back(-hw + 2 * hw * t, -hh);
    border.emplace_back(-hw + 2 * hw * t, hh);
    border.emplace_back(-hw, -hh + 2 * hh * t);
    border.emplace_back(hw, -hh + 2 * hh * t);
  }
  const double px_r = g.profile->mm_per_px / g.profile->hugin_mm;
  auto passes = [&](double f) {
    for (auto [x, y] : border) {
      const double qx = x / f, qy = y / f;
      const double s = distortion_at(g, std::hypot(qx, qy) * px_r);
      // Half a pixel of slack is allowed, and the negated form makes NaN count as outside.
      if (!(std::fabs(qx * s) <= hw + 0.5 && std::fabs(qy * s) <= hh + 0.5)) return false;
    }
    return true;
  };
  if (!passes(2.0)) return 2.0;
  // hi is a zoom that has passed at each step, so it is the one returned; 40 halvings shrink the
  // interval of 1.5 to about 1e-12.
  double lo = 0.5, hi = 2.0;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (passes(mid))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

Kernel lens_kernel_params(const Geometry& g, float distortion, float red, float blue, const Part& part) {
  Kernel out;
  // Centre and half diagonal come from the whole frame, so that separate parts agree where they
  // meet. The centre may lie outside the part: a full width of 6000 with left = 4000 puts it at x
  // = -1000.
  const double W = static_cast<double>(part.full_width), H = static_cast<double>(part.full_height);
  const double norm = std::sqrt(W * W + H * H) / 2.0;
  // A distortion of -1 gives k = 0.15 and a fit of 1 / 1.15, about 0.87; a positive distortion
  // makes k negative and leaves the fit at 1.
  const float k = -0.15f * (std::isfinite(distortion) ? distortion : 0.0f);
  const float fit = 1.0f / (1.0f + std::max(k, 0.0f));
  // Without a profile the tables are never read; their reach stays 1.
  gpu::LensParams p{.part_width = static_cast<float>(part.width),
                    .part_height = static_cast<float>(part.height),
                    .centre_x = static_cast<float>(W / 2.0 - static_cast<double>(part.left)),
                    .centre_y = static_cast<float>(H / 2.0 - static_cast<double>(part.top)),
                    .half_diagonal = static_cast<float>(norm),
                    .distortion = k,
                    .distortion_fit = fit,
                    .red_scale = red,
                    .fill = 1.0f,
                    .red_fit0 = g.fit.red[0],
                    .blue_fit0 = g.fit.blue[0],
                    .profile_on = 0.0f,
                    .profile_radius = 0.0f,
                    .distortion_reach = 1.0f,
                    .colour_reach = 1.0f,
                    .table_size = static_cast<float>(TABLE_SIZE),
                    .red_fit1 = g.fit.red[1],
                    .red_fit2 = g.fit.red[2],
                    .blue_fit1 = g.fit.blue[1],
                    .blue_fit2 = g.fit.blue[2],
                    .blue_scale = blue};
  out.tab.assign(4 * TABLE_SIZE, 1.0f);
  if (!g.profile) {
    out.prm = gpu::floats_of(p);
    return out;
  }
  const lensprofile::Profile& pr = *g.profile;
  const double fill = auto_fill(g, part.full_width, part.full_height);
  const double px_r = pr.mm_per_px / pr.hugin_mm;
  double M = 1.0;
  for (int i = 0; i <= 16; ++i) {
    const double r2 = (i / 16.0) * (i / 16.0);
    M = std::max({M, fit_at(g.fit.red, r2), fit_at(g.fit.blue, r2)});
  }
  // Multiplies the largest value of each scale in play to bound the radius the first table must
  // cover, with 5 % to spare. The 1e-6 keeps the range above zero.
  const double r_max = std::max({1.0, static_cast<double>(red), static_cast<double>(blue)}) *
                           (std::fabs(static_cast<double>(k)) + 1.0) * fit * M * norm / fill * px_r * 1.05 +
                       1e-6;
  const size_t n = TABLE_SIZE;
  double most = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double r = static_cast<double>(i) * r_max / static_cast<double>(n - 1);
    const double kd = distortion_at(g, r);
    out.tab[i] = static_cast<float>(kd);
    most = std::max(most, r * kd);
  }
  // The colour and gain tables are indexed by the radius after distortion, so their range comes
  // from the largest r * kd just sampled and must be worked out after the first table.
  const double rg_max = 1.05 * most + 1e-6;
  for (size_t j = 0; j < n; ++j) {
    const double rg = static_cast<double>(j) * rg_max / static_cast<double>(n - 1);
    double kr = 1.0, kb = 1.0;
    if (pr.tca) {
      double tr = 1.0, tb = 1.0;
      if (auto* l = std::get_if<lensprofile::TcaLinear>(&*pr.tca)) {
        tr = l->kr;
        tb = l->kb;
      } else {
        const auto& q = std::get<lensprofile::TcaPoly3>(*pr.tca);
        tr = q.br * rg * rg + q.cr * rg + q.vr;
        tb = q.bb * rg * rg + q.cb * rg + q.vb;
      }
      kr = (tr - 1.0) * g.amounts.ca + 1.0;
      kb = (tb - 1.0) * g.amounts.ca + 1.0;
    }
    double gain = 1.0;
    if (pr.vig && g.amounts.vignetting != 0.0f) {
      const auto& v = *pr.vig;
      // Vignetting has its own unit radius, so the distortion radius goes back to millimetres and
      // is divided by vig_mm.
      const double rv = rg * pr.hugin_mm / pr.vig_mm;
      const double rv2 = rv * rv;
      // The clamp keeps V positive for pow and the full-amount gain between 0.5 and 20. V = 0.25
      // gives a gain of 4 at amount 1 and 2 at amount 0.5.
      const double V = std::clamp(1.0 + v[0] * rv2 + v[1] * rv2 * rv2 + v[2] * rv2 * rv2 * rv2, 0.05, 2.0);
      gain = g.amounts.vignetting == 1.0f ? 1.0 / V : std::pow(V, -static_cast<double>(g.amounts.vignetting));
    }
    out.tab[n + j] = static_cast<float>(kr);
    out.tab[2 * n + j] = static_cast<float>(kb);
    out.tab[3 * n + j] = static_cast<float>(gain);
  }
  p.fill = static_cast<float>(fill);
  p.profile_on = 1.0f;
  p.profile_radius = static_cast<float>(px_r);
  p.distortion_reach = static_cast<float>(r_max);
  p.colour_reach = static_cast<float>(rg_max);
  out.prm = gpu::floats_of(p);
  return out;
}

}  // namespace lens
