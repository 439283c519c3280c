/*
 * Converts one scanned colour to a positive using only the tables and factors in PreparedScan.
 * Densities above the film base become log exposures, are balanced and graded there, and the print
 * table turns them into encoded output.
 */
#include <algorithm>
#include <cmath>

#include "color/srgb_table.h"
#include "adjust/film.h"
#include "adjust/scan.h"

namespace {
float table_read(const std::array<float, 4097>& t, float v) {
  float s = std::fmin(std::fmax(v, 0.0f), 1.0f) * 4096.0f;
  // The cap keeps i + 1 inside the table: v = 1 reads entry 4095 with fraction 1, which is the
  // last entry.
  size_t i = std::min(static_cast<size_t>(s), size_t{4095});
  return t[i] + (t[i + 1] - t[i]) * (s - static_cast<float>(i));
}
}  // namespace

namespace scan {

std::array<float, 3> densities(const PreparedScan& p, const std::array<float, 3>& colour) {
  const std::array<float, 4097>& dec = color::srgb_decode_table();
  std::array<float, 3> d;
  for (int c = 0; c < 3; ++c) {
    float t = p.linear ? std::fmax(colour[c], 0.0f) : table_read(dec, colour[c]);
    // Keeps the logarithm finite; the darkest reading becomes density 5 before the base is taken
    // off.
    if (!(t > 1e-5f)) t = 1e-5f;
    d[c] = -film::fast_log10(t) - p.base[c];
  }
  if (p.medium == ScanMedium::Bw) {
    float x = lookup(p.inverse[0], -0.4f, 4.4f, (d[0] + d[1] + d[2]) / 3.0f);
    return {x, x, x};
  }
  return {lookup(p.inverse[0], -0.4f, 4.4f, d[0]), lookup(p.inverse[1], -0.4f, 4.4f, d[1]),
          lookup(p.inverse[2], -0.4f, 4.4f, d[2])};
}

}  // namespace scan

std::array<float, 3> PreparedScan::apply(const std::array<float, 3>& colour) const {
  std::array<float, 3> x = scan::densities(*this, colour);
  std::array<float, 3> rel;
  // Contrast pivots on the anchor: an exposure equal to it lands on brightness whatever the
  // contrast.
  for (int c = 0; c < 3; ++c) rel[c] = (gain[c] * x[c] + offset[c] - anchor) * contrast + brightness;
  if (medium == ScanMedium::Bw) {
    float v = scan::lookup(print, -8.0f, 6.0f, rel[0]);
    return {v, v, v};
  }
  float m = (rel[0] + rel[1] + rel[2]) / 3.0f;
  std::array<float, 3> r;
  for (int c = 0; c < 3; ++c) r[c] = m + (rel[c] - m) * saturation + lab_shift[c] + filtration[c];
  // Only green above the average of red and blue counts, so magenta colours are left alone.
  float green = std::fmax(r[1] - (r[0] + r[2]) / 2.0f, 0.0f);
  r[2] += crosstalk * green;
  r[0] -= 0.3f * crosstalk * green;
  // Acts only where the mean is below -1: at m = -3 a factor of 0.012 adds 0.024 to blue.
  r[2] += shadow_blue * std::fmax(-1.0f - m, 0.0f);
  return {scan::lookup(print, -8.0f, 6.0f, r[0]), scan::lookup(print, -8.0f, 6.0f, r[1]),
          scan::lookup(print, -8.0f, 6.0f, r[2])};
}
