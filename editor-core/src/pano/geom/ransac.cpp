/*
 * Finds the homography most pairs agree on by fitting random samples of four and keeping the flags
 * of the sample with the most inliers. Each improvement can lower the number of draws still
 * allowed. The winning flags then feed two least-squares refits, and the flags returned are
 * measured against the second one.
 */
#include "pano/geom/ransac.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pano/geom/homography_fit.h"

namespace pano::geom {

namespace {

constexpr uint64_t kFirstBudget = 1000;

// A xorshift step: zero would map to itself for ever, so the state must start non-zero.
uint64_t next(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

std::optional<Homography> fit_flagged(std::span<const Point2> a, std::span<const Point2> b,
                                      const std::vector<uint8_t>& flags) {
  std::vector<Point2> sa, sb;
  for (size_t k = 0; k < flags.size(); ++k)
    if (flags[k]) sa.push_back(a[k]), sb.push_back(b[k]);
  return fit_homography(sa, sb);
}

}  // namespace

uint64_t ransac_budget(uint64_t inliers, uint64_t count) {
  const double w = double(inliers) / double(count);
  const double miss = std::log(std::max(1.0 - w * w * w * w, 1e-12));
  // A share so small that 1 - w^4 rounds to 1 leaves no budget to cut (the formula would divide by zero).
  if (!(miss < 0)) return std::numeric_limits<uint64_t>::max();
  const double n = std::max(std::ceil(-5.298317366548035 / miss), 50.0);
  // Tested before the cast, because converting a double outside the integer's range is undefined.
  return n >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(n);
}

std::optional<HomographyFit> ransac_homography(std::span<const Point2> a, std::span<const Point2> b, uint64_t seed) {
  const size_t n = std::min(a.size(), b.size());
  // Four different indices cannot be drawn from fewer: without this the draw would never end.
  if (n < 4) return std::nullopt;
  // Setting the lowest bit keeps the state non-zero; seeds 6 and 7 therefore draw the same
  // samples.
  uint64_t state = seed | 1, budget = kFirstBudget, drawn = 0;
  std::optional<std::vector<uint8_t>> best;
  size_t best_count = 0;
  while (drawn < budget) {
    size_t sample[4];
    for (int s = 0; s < 4; ++s) {
      size_t k;
      do k = size_t(next(state) % n);
      while (std::find(sample, sample + s, k) != sample + s);
      sample[s] = k;
    }
    // Counted before the fit, so degenerate samples use up budget too and the loop ends.
    ++drawn;
    const Point2 sa[4] = {a[sample[0]], a[sample[1]], a[sample[2]], a[sample[3]]};
    const Point2 sb[4] = {b[sample[0]], b[sample[1]], b[sample[2]], b[sample[3]]};
    const auto h = fit_homography(sa, sb);
    if (!h) continue;
    auto flags = homography_inliers(*h, a, b);
    const size_t c = size_t(std::count(flags.begin(), flags.end(), uint8_t{1}));
    // On equal counts the earlier model stays.
    if (!best || c > best_count) {
      best = std::move(flags);
      best_count = c;
      if (c > 0) budget = std::min(budget, ransac_budget(c, n));
    }
  }
  if (!best) return std::nullopt;
  std::vector<uint8_t> flags = *best;
  // If this refit fails the flags stay as they were, so the second one meets the same pairs and
  // fails as well.
  if (const auto first = fit_flagged(a, b, flags)) flags = homography_inliers(*first, a.first(n), b.first(n));
  const auto second = fit_flagged(a, b, flags);
  if (!second) return std::nullopt;
  return HomographyFit{*second, homography_inliers(*second, a.first(n), b.first(n))};
}

}  // namespace pano::geom
