/*
 * Refines the camera rotations and the shared focal length until matched points reproject onto
 * each other, by damped least squares with a robust cost. Each round measures the residuals'
 * derivatives numerically, builds the normal equations and tries steps under growing damping until
 * one lowers the cost. Cameras and focal are replaced only by such a step, so the caller never
 * gets a costlier state than it passed in. The reference camera keeps its rotation, which stops
 * the whole set from turning freely.
 */
#include "pano/geom/bundle.h"

#include <algorithm>
#include <cmath>

#include "pano/geom/rotation.h"
#include "pano/geom/solve.h"

namespace pano::geom {

namespace {

// Stands in for both coordinates of a point that cannot be projected. Pushing a value instead of
// skipping the point keeps the residual count the same for every trial, which the Jacobian's
// row-by-row subtraction needs.
constexpr double kMiss = 1000.0;
constexpr double kDelta = 1e-6;

void push_residual(std::vector<double>& out, const std::optional<Point2>& p, const Point2& target) {
  if (!p) {
    out.push_back(kMiss);
    out.push_back(kMiss);
    return;
  }
  out.push_back(p->x - target.x);
  out.push_back(p->y - target.y);
}

// Quadratic up to 2 pixels and linear beyond, meeting at value 4 with slope 4. An error of 5 costs
// 16 instead of 25, so a wrong match pulls less.
double rho(double t) { return t < 2.0 ? t * t : 4.0 * t - 4.0; }

double cost(const std::vector<double>& r) {
  double c = 0;
  for (size_t k = 0; k + 1 < r.size(); k += 2) c += rho(std::hypot(r[k], r[k + 1]));
  return c;
}

// The cameras and focal after a step: every camera but the reference turned by its rotation vector, the focal
// scaled by e^d.
void apply_step(const std::vector<PanoCamera>& cams, double f, const std::vector<double>& step, size_t reference,
                std::vector<PanoCamera>& out_cams, double& out_f) {
  out_cams = cams;
  for (size_t c = 0; c < cams.size(); ++c) {
    if (c == reference) continue;
    const Vec3 w{step[3 * c], step[3 * c + 1], step[3 * c + 2]};
    out_cams[c].rotation = mul(rotation_from_vector(w), cams[c].rotation);
  }
  // The exponential keeps the focal's sign whatever the step, so a positive focal cannot turn
  // negative.
  out_f = f * std::exp(step[3 * cams.size()]);
}

}  // namespace

std::vector<double> reprojection_residuals(const std::vector<PanoCamera>& cameras, double f,
                                           const std::vector<PairPoints>& pairs) {
  std::vector<double> out;
  for (const PairPoints& p : pairs) {
    const size_t n = std::min(p.a.size(), p.b.size());
    // These tests depend on list sizes and camera indices alone, not on the angles, so they skip
    // the same pairs in every trial.
    if (n == 0 || p.cam_a >= cameras.size() || p.cam_b >= cameras.size()) continue;
    const PanoCamera& ca = cameras[p.cam_a];
    const PanoCamera& cb = cameras[p.cam_b];
    for (size_t k = 0; k < n; ++k) {
      // Each match is measured in both photos and adds four numbers, x and y each way.
      push_residual(out, project_ray(cb, f, pixel_ray(ca, f, p.a[k].x, p.a[k].y)), p.b[k]);
      push_residual(out, project_ray(ca, f, pixel_ray(cb, f, p.b[k].x, p.b[k].y)), p.a[k]);
    }
  }
  return out;
}

void bundle_adjust(std::vector<PanoCamera>& cameras, double& f, const std::vector<PairPoints>& pairs,
                   size_t reference) {
  const size_t n = cameras.size();
  if (n == 0) return;
  std::vector<double> r = reprojection_residuals(cameras, f, pairs);
  if (r.empty()) return;
  const size_t params = 3 * n + 1;
  const size_t m = r.size();
  double c = cost(r);
  double lambda = 0.001;
  // Parameters come three to a camera with the focal last; the first test keeps the focal from
  // ever counting as fixed.
  auto is_fixed = [&](size_t j) { return j < 3 * n && j / 3 == reference; };

  std::vector<double> step(params, 0.0), jac(m * params, 0.0);
  std::vector<PanoCamera> trial;
  double trial_f = f;
  for (int iteration = 0; iteration < 60; ++iteration) {
    // Central differences per free parameter; the reference camera's columns stay zero.
    std::fill(jac.begin(), jac.end(), 0.0);
    for (size_t j = 0; j < params; ++j) {
      if (is_fixed(j)) continue;
      std::fill(step.begin(), step.end(), 0.0);
      step[j] = kDelta;
      apply_step(cameras, f, step, reference, trial, trial_f);
      const std::vector<double> plus = reprojection_residuals(trial, trial_f, pairs);
      step[j] = -kDelta;
      apply_step(cameras, f, step, reference, trial, trial_f);
      const std::vector<double> minus = reprojection_residuals(trial, trial_f, pairs);
      for (size_t k = 0; k < m; ++k) jac[k * params + j] = (plus[k] - minus[k]) / (2 * kDelta);
    }
    // Normal equations with the robust weights, one per 2-D residual.
    std::vector<double> normal(params * params, 0.0), gradient(params, 0.0);
    for (size_t k = 0; k < m; ++k) {
      // Clearing the lowest bit finds the x entry of the pair, so residuals 4 and 5 share one
      // length and one weight.
      const size_t base = k & ~size_t{1};
      const double len = std::hypot(r[base], r[base + 1]);
      // This is the slope of rho divided by 2t: an error of 5 gets 2 / 5 = 0.4, and one below 2
      // pixels counts fully.
      const double w = len < 2.0 ? 1.0 : 2.0 / len;
      const double* row = &jac[k * params];
      for (size_t a = 0; a < params; ++a) {
        if (row[a] == 0.0) continue;
        const double wa = w * row[a];
        // The sign is already reversed here, so the solved vector is the step to add.
        gradient[a] -= wa * r[k];
        for (size_t b = 0; b < params; ++b) normal[a * params + b] += wa * row[b];
      }
    }
    bool accepted = false;
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::vector<double> damped = normal;
      for (size_t j = 0; j < params; ++j) {
        double& d = damped[j * params + j];
        // The reference camera's rows are otherwise zero, so a 1 on the diagonal makes the system
        // solvable and its step 0. For the others the small constant still adds damping when a
        // parameter affects no residual.
        d = is_fixed(j) ? 1.0 : d + lambda * (d + 1e-9);
      }
      auto solved = solve_linear(std::move(damped), gradient, params);
      if (!solved) {
        lambda *= 10;
        continue;
      }
      apply_step(cameras, f, *solved, reference, trial, trial_f);
      std::vector<double> trial_r = reprojection_residuals(trial, trial_f, pairs);
      const double trial_c = cost(trial_r);
      // A NaN cost fails this test as well and is handled as a refused step.
      if (trial_c < c) {
        const double gain = (c - trial_c) / std::max(c, 1e-12);
        cameras = trial;
        f = trial_f;
        r = std::move(trial_r);
        c = trial_c;
        // The improvement is kept before stopping; a relative gain below this is taken as
        // converged.
        if (gain < 1e-7) return;
        lambda = std::max(0.3 * lambda, 1e-9);
        accepted = true;
        break;
      }
      // A refused step raises the damping tenfold, which shortens the next one; an accepted step
      // lowers it for the following round.
      lambda *= 10;
    }
    // Ten refusals in a row end the search with the last accepted state.
    if (!accepted) return;
  }
}

}  // namespace pano::geom
