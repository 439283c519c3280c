#include "sample_random.h"

#include <cmath>
#include <numbers>

namespace synth {

namespace {

double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);  // the reentrant form: threads draw at once
}

// Hoermann's transformed rejection with squeeze, for means of 10 and more.
int64_t poisson_large(SampleRandom& rng, double lam) {
  const double slam = std::sqrt(lam), loglam = std::log(lam);
  const double b = 0.931 + 2.53 * slam;
  const double a = -0.059 + 0.02483 * b;
  const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
  const double vr = 0.9277 - 3.6224 / (b - 2);
  for (;;) {
    const double u = rng.uniform() - 0.5;
    const double v = rng.uniform();
    const double us = 0.5 - std::fabs(u);
    const int64_t k = static_cast<int64_t>(std::floor((2 * a / us + b) * u + lam + 0.43));
    if (us >= 0.07 && v <= vr) return k;
    if (k < 0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <=
        -lam + static_cast<double>(k) * loglam - log_gamma(static_cast<double>(k) + 1))
      return k;
  }
}

}  // namespace

int64_t poisson(SampleRandom& rng, double mean) {
  if (!(mean > 0)) return 0;
  if (mean >= 10) return poisson_large(rng, mean);
  // Small means: multiply uniforms until the product falls below exp(-mean).
  const double limit = std::exp(-mean);
  int64_t k = 0;
  double prod = rng.uniform();
  while (prod > limit) {
    ++k;
    prod *= rng.uniform();
  }
  return k;
}

double normal(SampleRandom& rng) {
  const double u1 = 1.0 - rng.uniform();  // (0, 1]: the logarithm stays finite
  const double u2 = rng.uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace synth
