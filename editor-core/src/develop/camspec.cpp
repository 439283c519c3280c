/*
 * Finds a camera in the built-in table and blends its calibrations for a temperature. The result
 * of scan points into the table, so callers don't own it, and its calibrations are what
 * interpolate expects.
 */
#include "develop/camspec.h"

#include <cmath>

#include "develop/text_words.h"

namespace camspec {
namespace {

bool ascii_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

Interpolated of(const Calibration& c) { return {c.lin, c.root, c.color_matrix}; }

}  // namespace

const Camera* scan(std::string_view maker, std::string_view model) {
  maker = text_words::trim(maker);
  model = text_words::trim(model);
  for (const Camera& c : CAMERAS)
    if (ascii_equal(c.maker, maker) && ascii_equal(c.model, model)) return &c;
  // A separate second pass, so that a model name later in the table wins over an alias in an
  // earlier entry.
  for (const Camera& c : CAMERAS) {
    if (!ascii_equal(c.maker, maker)) continue;
    for (const char* a : c.aliases)
      if (ascii_equal(a, model)) return &c;
  }
  return nullptr;
}

// Needs a non-empty span in ascending temperature. Temperatures beyond the ends take the end
// calibration unchanged.
Interpolated interpolate(std::span<const Calibration> cals, float temperature) {
  float t = (std::isfinite(temperature) && temperature > 0.0f) ? temperature : 6504.0f;
  if (t <= cals.front().temperature) return of(cals.front());
  if (t >= cals.back().temperature) return of(cals.back());
  size_t i = 1;
  while (i < cals.size() && cals[i].temperature < t) ++i;
  const Calibration& lo = cals[i - 1];
  const Calibration& hi = cals[i];
  // Weight of the cooler neighbour: 5000 K between 4000 K and 6000 K gives 0.4, not 0.5, because
  // the scale is inverse temperature.
  float w = (1.0f / t - 1.0f / hi.temperature) / (1.0f / lo.temperature - 1.0f / hi.temperature);
  w = std::fmin(std::fmax(w, 0.0f), 1.0f);
  Interpolated r;
  for (int k = 0; k < 9; ++k) {
    r.lin[k] = hi.lin[k] + (lo.lin[k] - hi.lin[k]) * w;
    r.root[k] = hi.root[k] + (lo.root[k] - hi.root[k]) * w;
    r.color_matrix[k] = hi.color_matrix[k] + (lo.color_matrix[k] - hi.color_matrix[k]) * w;
  }
  return r;
}

}  // namespace camspec
