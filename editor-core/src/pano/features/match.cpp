#include "pano/features/match.h"

#include <limits>

#include "raster/pool.h"

namespace pano::features {

namespace {

// Squared distance over the 64 values, summed in eight fixed lanes so the compiler can vectorise it; the order
// never depends on the thread, so the result is always the same.
float distance2(const std::array<float, 64>& a, const std::array<float, 64>& b) {
  float lane[8] = {};
  for (size_t i = 0; i < 64; i += 8)
    for (size_t l = 0; l < 8; ++l) {
      const float d = a[i + l] - b[i + l];
      lane[l] += d * d;
    }
  return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

}  // namespace

std::vector<NearestTwo> nearest_two(std::span<const PanoFeature> p, std::span<const PanoFeature> q) {
  std::vector<NearestTwo> out(p.size());
  pool::parallel_for_chunks(p.size(), 16, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      NearestTwo n{0, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
      for (size_t m = 0; m < q.size(); ++m) {
        const float d = distance2(p[k].descriptor, q[m].descriptor);
        if (d < n.best) {
          n.second = n.best;
          n.best = d;
          n.index = m;
        } else if (d < n.second) {
          n.second = d;
        }
      }
      out[k] = n;
    }
  });
  return out;
}

std::vector<FeatureMatch> match_features(std::span<const PanoFeature> p, std::span<const PanoFeature> q) {
  if (p.empty() || q.empty()) return {};
  const auto forward = nearest_two(p, q), backward = nearest_two(q, p);
  std::vector<FeatureMatch> out;
  for (size_t k = 0; k < p.size(); ++k) {
    const NearestTwo& f = forward[k];
    if (f.best < 0.75f * f.second && backward[f.index].index == k) out.push_back({k, f.index});
  }
  return out;
}

}  // namespace pano::features
