/*
 * Estimates one brightness gain per photo by a weighted least-squares fit over log gains. For each
 * match with both photos in the group, exposure_gains measures both ends of every point pair
 * through sample_luminance and reduces the log ratios to their median. These medians fill one
 * linear system, whose solution is centred and exponentiated. The group must be in ascending
 * order, because photos are found in it by binary search.
 */
#include "pano/blend/exposure_gains.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "pano/geom/solve.h"

namespace pano {

LuminanceSample sample_luminance(std::span<const DetectionImage> pictures, std::span<const merge::PanoPhoto> photos,
                                 uint64_t photo, double x, double y) {
  if (photo >= pictures.size() || photo >= photos.size()) return {};
  const DetectionImage& pic = pictures[photo];
  const double rx = std::round(x), ry = std::round(y);
  // The comparisons fail for NaN, so such a point is invalid too.
  if (!(rx >= 1 && rx + 1 < double(pic.width) && ry >= 1 && ry + 1 < double(pic.height))) return {};
  // The bounds test above has already forced a width of at least 3, so this cannot divide by zero,
  // and dividing avoids a width x height product that might overflow.
  if (pic.linear.size() / pic.width < pic.height) return {};
  const uint64_t px = uint64_t(rx), py = uint64_t(ry);
  float sum = 0;
  for (uint64_t yy = py - 1; yy <= py + 1; ++yy)
    for (uint64_t xx = px - 1; xx <= px + 1; ++xx) sum += pic.linear[yy * pic.width + xx];
  const float mean = sum / 9;
  return {mean > 0.01f && mean < 0.75f * photos[photo].white, mean};
}

std::vector<float> exposure_gains(std::span<const uint64_t> group, std::span<const PairMatch> matches,
                                  std::span<const DetectionImage> pictures, std::span<const merge::PanoPhoto> photos) {
  const size_t n = group.size();
  if (n == 0) return {};
  const auto position = [&](uint64_t photo) -> std::optional<size_t> {
    const auto it = std::lower_bound(group.begin(), group.end(), photo);
    if (it == group.end() || *it != photo) return std::nullopt;
    return size_t(it - group.begin());
  };
  std::vector<double> a(n * n, 0.0), b(n, 0.0);
  std::vector<double> ratios;
  for (const PairMatch& m : matches) {
    const auto pa = position(m.i), pb = position(m.j);
    if (!pa || !pb) continue;
    ratios.clear();
    const size_t points = std::min(m.a.size(), m.b.size());
    for (size_t k = 0; k < points; ++k) {
      const LuminanceSample si = sample_luminance(pictures, photos, m.i, m.a[k].x, m.a[k].y);
      const LuminanceSample sj = sample_luminance(pictures, photos, m.j, m.b[k].x, m.b[k].y);
      if (si.valid && sj.valid) ratios.push_back(std::log(double(si.mean) / double(sj.mean)));
    }
    const size_t c = ratios.size();
    if (c < 5) continue;
    // Both means are finite and positive, so the ratios are finite and the plain order is their total order.
    std::nth_element(ratios.begin(), ratios.begin() + c / 2, ratios.end());
    // For an even count this is the upper middle value: with c = 6 it is the fourth smallest.
    const double d = ratios[c / 2], w = double(c);
    // Normal equations of w * (g_i - g_j + d)^2. With i twice as bright as j, d = 0.693; for w =
    // 10 and the 0.5 added below, g is -0.338 and 0.338, so the gains are about 0.71 and 1.40.
    a[*pa * n + *pa] += w;
    a[*pb * n + *pb] += w;
    a[*pa * n + *pb] -= w;
    a[*pb * n + *pa] -= w;
    b[*pa] -= w * d;
    b[*pb] += w * d;
  }
  // The pair terms cancel along each row, so without this any common shift of g would fit equally
  // well and the matrix would be singular.
  for (size_t k = 0; k < n; ++k) a[k * n + k] += 0.5;
  std::vector<double> g = geom::solve_linear(std::move(a), std::move(b), n).value_or(std::vector<double>(n, 0.0));
  double mean = 0;
  for (double v : g) mean += v;
  mean /= double(n);
  std::vector<float> gains(n);
  for (size_t k = 0; k < n; ++k) gains[k] = float(std::exp(g[k] - mean));
  return gains;
}

}  // namespace pano
