#pragma once
// Reconstruction of clipped highlights from the photo's own colour ratios, in place on the decoded pixels.
#include <array>
#include <optional>
#include <span>

using Rgb = std::array<float, 3>;

namespace highlights {

struct RatioStatistics {
  std::array<double, 772> v{};  // W, sums of R, G, B ratios; then 3 histograms x 64 bins x (w, r, g, b)
};
struct RatioTables {
  std::array<std::array<Rgb, 64>, 3> tables{};
  Rgb mean{1, 1, 1};
};

bool any_near_white(std::span<const Rgb> pixels, const Rgb& thresholds);
RatioStatistics ratio_statistics(std::span<const Rgb> pixels, const Rgb& thresholds, const Rgb& white);
RatioTables build_tables(const RatioStatistics& stats);
// Returns the largest sample of the pixels after it, or +infinity when any is negative, infinite or not a number
// (as packing_max gives it).
float reconstruct_highlights(std::span<Rgb> pixels, const Rgb& thresholds, const RatioTables& tables, float c_max);

// The whole step as the decode follow-up runs it: thresholds at 0.985 of white, skipped when nothing is near.
// The largest sample as reconstruct_highlights gives it when the step ran; nothing when it was skipped.
std::optional<float> reconstruct(std::span<Rgb> pixels, const Rgb& white);

}  // namespace highlights
