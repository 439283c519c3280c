/*
 * Runs feature detection per picture and registration per photo pair as indexed tasks on the pool,
 * a stopped job leaving empty results that the caller must tell from real ones by reading the flag
 * again.
 */
#include "pano/mod/pair_loops.h"

#include <atomic>
#include <optional>
#include <utility>

#include "pano/features/detect.h"
#include "raster/pool.h"

namespace pano {

namespace {
bool stopped(const Job& job) { return job.cancelled.load(std::memory_order_relaxed) != 0; }
}  // namespace

std::vector<std::vector<features::PanoFeature>> detect_all_features(std::span<const DetectionImage> pictures,
                                                                    const Job& job) {
  return pool::map_collect(pictures.size(), [&](size_t i) {
    if (stopped(job)) return std::vector<features::PanoFeature>{};
    const DetectionImage& d = pictures[i];
    return features::detect_features(d.gamma, d.width, d.height);
  });
}

std::vector<PairMatch> register_all_pairs(const RegistrationContext& ctx, const Job& job) {
  const uint64_t n = ctx.features.size();
  // The triangle of pairs is flattened first so that one index drives the parallel loop: four
  // photos give six pairs, and k = 3 is (1, 2).
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  for (uint64_t i = 0; i < n; ++i)
    for (uint64_t j = i + 1; j < n; ++j) pairs.emplace_back(i, j);
  auto results = pool::map_collect(pairs.size(), [&](size_t k) -> std::optional<PairMatch> {
    if (stopped(job)) return std::nullopt;
    return register_pair(ctx, pairs[k].first, pairs[k].second);
  });
  std::vector<PairMatch> out;
  for (auto& r : results)
    if (r) out.push_back(std::move(*r));
  return out;
}

}  // namespace pano
