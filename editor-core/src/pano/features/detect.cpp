/*
 * Runs the whole detector: blur, gradient products, a second blur, corner measure, peaks,
 * spreading and description. Candidates are ordered twice, first by response, which
 * suppression_radii relies on, and then by radius, which decides who is kept. The second order is
 * held as indices, so the radii and candidates stay aligned.
 */
#include "pano/features/detect.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "merge/total_order.h"
#include "pano/features/blur.h"
#include "pano/features/corners.h"
#include "pano/features/describe.h"
#include "raster/pool.h"

namespace pano::features {

namespace {
// Bounds the pairwise work of suppression_radii to about 18 million comparisons.
constexpr size_t kMostCandidates = 6000;
constexpr size_t kMostFeatures = 1500;
}  // namespace

std::vector<PanoFeature> detect_features(std::span<const float> plane, uint64_t w, uint64_t h) {
  // The side tests come first so that w is not zero in the division, and dividing avoids the
  // overflow that w * h could have.
  if (w < 64 || h < 64 || plane.size() / w < h) return {};
  const std::vector<float> l = blur(plane, w, h, 1.0f);
  const auto products = structure_products(l, w, h);
  const std::vector<float> a = blur(products[0], w, h, 1.5f), b = blur(products[1], w, h, 1.5f),
                           c = blur(products[2], w, h, 1.5f);
  const std::vector<float> response = corner_response(a, b, c);
  float largest = 0;
  for (float r : response)
    if (r > largest) largest = r;  // NaNs fail the comparison and are passed over
  if (!(largest > 0)) return {};

  // The floor follows the strongest response, so it adapts to the photo's contrast.
  std::vector<CornerCandidate> candidates = local_maxima(response, w, h, largest * 1e-5f);
  std::stable_sort(candidates.begin(), candidates.end(), [](const CornerCandidate& p, const CornerCandidate& q) {
    return merge::total_less(q.response, p.response);
  });
  if (candidates.size() > kMostCandidates) candidates.resize(kMostCandidates);

  const std::vector<float> radii = suppression_radii(candidates);
  std::vector<size_t> order(candidates.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Stability matters: candidates with equal radii, such as several at infinity, stay in order of
  // response.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t p, size_t q) { return merge::total_less(radii[q], radii[p]); });
  order.resize(std::min(order.size(), kMostFeatures));

  const std::vector<float> orient = blur(plane, w, h, 4.5f), patch = blur(plane, w, h, 2.0f);
  // Flat patches come back empty and are not replaced by further candidates, so the result can
  // hold fewer than the limit.
  const auto described = pool::map_collect(order.size(), [&](size_t k) {
    const CornerCandidate& cand = candidates[order[k]];
    return describe(orient, patch, w, h, cand.x, cand.y);
  });
  std::vector<PanoFeature> out;
  out.reserve(described.size());
  for (const auto& f : described)
    if (f) out.push_back(*f);
  return out;
}

}  // namespace pano::features
