/*
 * Finds the whole-pixel shift of each exposure against a reference frame. threshold_pyramid turns
 * a frame into bitmaps at halving sizes, the reference with its own medians and the others with
 * the reference's, so that the same brightness splits both. search then walks from the smallest
 * level to full size, doubling the shift found so far and trying it and its eight neighbours with
 * bitmap_cost. The counts kept from one reduced level are what same_scene judges.
 */
#include "merge/align.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "merge/total_order.h"
#include "raster/pool.h"

namespace merge {

namespace {

constexpr uint64_t MAX_LEVELS = 7;
constexpr uint64_t SMALLEST_SIDE = 64;
constexpr float CARE_MARGIN = 0.012f;
constexpr size_t SCENE_LEVEL = 2;
// Unrelated photos disagree on about half of the compared pixels; photos of one scene stay well below this
// even with a quarter of the frame moving.
constexpr double SCENE_MAX_COST = 0.38;
constexpr uint64_t SCENE_MIN_COMPARED = 200;

// Looks at every seventh pixel and takes the upper middle of the valid ones, so the third smallest
// of four. Without a valid sample the threshold is 0.
float level_median(const std::vector<float>& lum, const std::vector<uint8_t>& valid) {
  std::vector<float> v;
  for (size_t i = 0; i < lum.size(); i += 7)
    if (valid[i]) v.push_back(lum[i]);
  if (v.empty()) return 0.0f;
  auto mid = v.begin() + ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end(), total_less);
  return *mid;
}

}  // namespace

// Infinity never passes the strict comparison in search, so a shift that compared nothing is not
// picked.
double BitmapCost::cost() const {
  return compared == 0 ? std::numeric_limits<double>::infinity() : double(differing) / double(compared);
}

ThresholdPyramid threshold_pyramid(const HdrFrame& frame, float gain, const std::optional<std::vector<float>>& given) {
  uint64_t w = frame.width, h = frame.height;
  std::vector<float> lum(w * h);
  std::vector<uint8_t> valid(w * h);
  pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      const Rgb& p = frame.pixels[i];
      const float mean = (p[0] + 2.0f * p[1] + p[2]) * 0.25f;
      // Dividing by the gain brings the frame to the reference's brightness: a mean of 0.4 at gain
      // 2 becomes 0.2. Negative values are cut to 0, as their fractional power would be NaN.
      lum[i] = std::pow(std::max(0.0f, mean / gain), 0.45454544f);
      // Judged before the gain is applied, because clipping depends on what this frame recorded,
      // not on the common scale.
      valid[i] = std::max({p[0], p[1], p[2]}) < 0.95f && mean > 0.003f;
    }
  });
  ThresholdPyramid out;
  for (uint64_t k = 0;; ++k) {
    const float t = given ? (k < given->size() ? (*given)[k] : 0.0f) : level_median(lum, valid);
    ThresholdLevel level{std::vector<uint8_t>(w * h), w, h, std::vector<uint8_t>(w * h)};
    pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
      for (size_t i = b; i < e; ++i) {
        level.bits[i] = lum[i] > t;
        level.care[i] = valid[i] && std::abs(lum[i] - t) > CARE_MARGIN;
      }
    });
    out.levels.push_back(std::move(level));
    out.thresholds.push_back(t);
    // The level that falls below the smallest side is still kept: 1000 x 700 gives five levels,
    // the last 62 x 43.
    if (w < SMALLEST_SIDE || h < SMALLEST_SIDE || k + 1 == MAX_LEVELS) break;
    const uint64_t hw = w / 2, hh = h / 2;
    std::vector<float> l2(hw * hh);
    std::vector<uint8_t> v2(hw * hh);
    for (uint64_t y = 0; y < hh; ++y)
      for (uint64_t x = 0; x < hw; ++x) {
        const uint64_t a = 2 * y * w + 2 * x, c = a + w;
        l2[y * hw + x] = 0.25f * (lum[a] + lum[a + 1] + lum[c] + lum[c + 1]);
        // One invalid pixel spoils the whole block, since its value is already mixed into the
        // mean.
        v2[y * hw + x] = valid[a] && valid[a + 1] && valid[c] && valid[c + 1];
      }
    lum = std::move(l2);
    valid = std::move(v2);
    w = hw;
    h = hh;
  }
  return out;
}

BitmapCost bitmap_cost(const ThresholdLevel& r, const ThresholdLevel& f, int32_t dx, int32_t dy) {
  struct Counts {
    uint64_t differing = 0, compared = 0;
  };
  // One slot per row lets the threads count without sharing; the total is summed afterwards.
  std::vector<Counts> rows(r.height);
  pool::parallel_for(r.height, [&](size_t y) {
    const int64_t fy = int64_t(y) + dy;
    if (fy < 0 || fy >= int64_t(f.height)) return;
    Counts c;
    for (uint64_t x = 0; x < r.width; ++x) {
      const int64_t fx = int64_t(x) + dx;
      // Pixels shifted out of the frame are not counted, so each shift is judged by the fraction
      // of its own overlap.
      if (fx < 0 || fx >= int64_t(f.width)) continue;
      const uint64_t ri = y * r.width + x, fi = uint64_t(fy) * f.width + uint64_t(fx);
      if (!r.care[ri] || !f.care[fi]) continue;
      ++c.compared;
      c.differing += r.bits[ri] != f.bits[fi];
    }
    rows[y] = c;
  });
  BitmapCost total;
  for (const Counts& c : rows) {
    total.differing += c.differing;
    total.compared += c.compared;
  }
  return total;
}

namespace {

// The search for one frame, coarsest level first, and its disagreement with the reference on the scene's level.
std::pair<Offset, BitmapCost> search(const ThresholdPyramid& ref, const HdrFrame& frame, float gain) {
  static constexpr Offset CANDIDATES[9] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  const ThresholdPyramid p = threshold_pyramid(frame, gain, ref.thresholds);
  const size_t n = std::min(ref.levels.size(), p.levels.size());
  Offset at{};
  BitmapCost scene;
  for (size_t k = n; k-- > 0;) {
    // One pixel of the coarser level is two here: (-1, 0) found there becomes (-2, 0), and x
    // shifts from -3 to -1 are tried.
    const Offset base{2 * at.dx, 2 * at.dy};
    Offset best{};
    BitmapCost best_counts;
    double best_cost = std::numeric_limits<double>::infinity();
    for (const Offset& c : CANDIDATES) {
      const Offset o{base.dx + c.dx, base.dy + c.dy};
      const BitmapCost counts = bitmap_cost(ref.levels[k], p.levels[k], o.dx, o.dy);
      // Strictly less, so on a tie the earlier candidate stays, and the unchanged shift is tried
      // first.
      if (counts.cost() < best_cost) {
        best_cost = counts.cost();
        best_counts = counts;
        best = o;
      }
    }
    at = best;
    // With fewer than three levels the coarsest one is used instead.
    if (k == std::min(SCENE_LEVEL, n - 1)) scene = best_counts;
  }
  return {at, scene};
}

}  // namespace

std::vector<Offset> align_exposures(std::span<const HdrFrame> frames, uint64_t reference, std::span<const float> gains,
                                    std::vector<BitmapCost>* scene) {
  std::vector<Offset> offsets(frames.size());
  if (scene) scene->assign(frames.size(), BitmapCost{});
  const ThresholdPyramid ref = threshold_pyramid(frames[reference], 1.0f, std::nullopt);
  for (uint64_t i = 0; i < frames.size(); ++i) {
    if (i == reference) continue;
    const auto [at, counts] = search(ref, frames[i], gains[i]);
    offsets[i] = at;
    if (scene) (*scene)[i] = counts;
  }
  return offsets;
}

// Too few compared pixels pass as one scene, which also covers the infinite cost of none. Of 400
// compared, 150 differing (0.375) pass and 160 (0.4) do not.
bool same_scene(const BitmapCost& c) { return c.compared < SCENE_MIN_COMPARED || c.cost() <= SCENE_MAX_COST; }

}  // namespace merge
