/*
 * Fills the hole from coarse to fine: the coarsest level gets a first filling from its edge
 * inwards, and each finer level starts from the matches of the one before. On each level, search
 * finds sources for the current filling and vote rewrites the hole's features from those sources,
 * in turns until little changes. The two depend on each other: vote reads the field search left,
 * and search compares features vote has just written. A cancelled job skips the refinement, but
 * the remaining levels still carry the matches down and vote.
 */
#include "inpaint/synthesize.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "inpaint/pyramid.h"
#include "inpaint/rng.h"
#include "inpaint/search.h"
#include "inpaint/vote.h"
#include "raster/job.h"

namespace inpaint {

namespace {

// Start value for hole pixels in hole_distance; adding 1 to it still fits in 32 bits.
constexpr uint32_t FAR = 0x7FFFFFFFu;
constexpr float INF = std::numeric_limits<float>::infinity();

bool any_set(const std::vector<uint8_t>& v) {
  return std::any_of(v.begin(), v.end(), [](uint8_t b) { return b != 0; });
}

std::vector<uint32_t> hole_pixels(const PyramidLevel& l) {
  std::vector<uint32_t> out;
  for (size_t p = 0; p < l.hole.size(); ++p)
    if (l.hole[p] == 1) out.push_back(static_cast<uint32_t>(p));
  return out;
}

// The lower limit of 1 prevents a remainder by zero on an empty list. synthesize only builds
// levels that have a valid centre, so the 0 returned for an empty list is not used there.
uint32_t random_source(const PyramidLevel& l, Xorshift& rng) {
  const uint64_t n = std::max<uint64_t>(l.valid_list.size(), 1);
  const uint64_t k = rng.below(n);
  return l.valid_list.empty() ? 0 : l.valid_list[k];
}

// Fills the coarsest level's hole ring by ring from its edge inwards, each ring from the known pixels around it.
void onion_peel(PyramidLevel& l, Nnf& field, uint64_t level_seed) {
  const uint64_t W = l.width, H = l.height;
  // Pixels not yet filled. As a mask it makes search compare known target pixels only and lets
  // vote take proposals only from patches centred on known pixels.
  std::vector<uint8_t> remaining = l.hole;
  for (uint64_t r = 0;; ++r) {
    std::vector<uint8_t> interior(W * H, 0);
    std::vector<uint32_t> ring;
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        const size_t p = y * W + x;
        if (!remaining[p]) continue;
        bool all = true;
        // The block is clipped at the image's edge, so the edge itself does not count as known: a
        // pixel joins the ring only if a known pixel touches it.
        for (uint64_t v = y == 0 ? 0 : y - 1; v <= std::min(y + 1, H - 1) && all; ++v)
          for (uint64_t u = x == 0 ? 0 : x - 1; u <= std::min(x + 1, W - 1); ++u)
            if (!remaining[v * W + u]) {
              all = false;
              break;
            }
        if (all) interior[p] = 1;
        else ring.push_back(static_cast<uint32_t>(p));
      }
    // Ends the loop when nothing is left to fill, or when no remaining pixel touches a known one.
    if (ring.empty()) return;
    if (job::is_cancelled()) return;
    // Factors from 1001 upwards keep the ring seeds apart from the factors 1 to 10 that the main
    // loop uses on the same level.
    search(l, field, remaining.data(), ((1001 + r) * SEED_K) ^ level_seed);
    (void)vote(l, field, ring, remaining.data(), false);
    remaining = std::move(interior);
  }
}

// Gives each fine target a source by doubling its coarse match. Targets without a usable match get
// a random source with infinite distance, which vote weighs as 0 as soon as a finite proposal
// exists.
Nnf carry_down(const PyramidLevel& fine, const PyramidLevel& coarse, const Nnf& prev, Xorshift& rng) {
  Nnf f;
  f.sources.resize(fine.targets.size());
  f.distances.resize(fine.targets.size());
  const uint64_t Wc = coarse.width, Hc = coarse.height, W = fine.width, H = fine.height;
  for (size_t k = 0; k < fine.targets.size(); ++k) {
    const uint64_t x = fine.targets[k] % W, y = fine.targets[k] / W;
    const uint64_t cx = std::min(x / 2, Wc - 1), cy = std::min(y / 2, Hc - 1);
    const int32_t ci = coarse.target_index[cy * Wc + cx];
    bool assigned = false;
    if (ci >= 0) {
      const uint32_t s = prev.sources[static_cast<size_t>(ci)];
      const int64_t sx = static_cast<int64_t>(s % Wc), sy = static_cast<int64_t>(s / Wc);
      // Keeps the pixel's place within its coarse pixel: x = 21 has cx = 10, so a coarse source at
      // 30 becomes 21 - 20 + 60 = 61.
      const int64_t qx = static_cast<int64_t>(x) - 2 * static_cast<int64_t>(cx) + 2 * sx;
      const int64_t qy = static_cast<int64_t>(y) - 2 * static_cast<int64_t>(cy) + 2 * sy;
      if (qx >= 0 && qy >= 0 && qx < static_cast<int64_t>(W) && qy < static_cast<int64_t>(H) &&
          fine.valid[static_cast<size_t>(qy) * W + static_cast<size_t>(qx)]) {
        f.sources[k] = static_cast<uint32_t>(static_cast<uint64_t>(qy) * W + static_cast<uint64_t>(qx));
        // The coarse distance serves as an estimate for the first vote; the next search recomputes
        // it.
        f.distances[k] = prev.distances[static_cast<size_t>(ci)];
        assigned = true;
      }
    }
    if (!assigned) {
      f.sources[k] = random_source(fine, rng);
      f.distances[k] = INF;
    }
  }
  return f;
}

}  // namespace

// Two sweeps suffice: the first passes distances on from the left and above, the second from the
// right and below. A hole strip 5 pixels wide ends up as 1, 2, 3, 2, 1.
std::vector<uint32_t> hole_distance(const std::vector<uint8_t>& hole, uint64_t w, uint64_t h) {
  std::vector<uint32_t> d(w * h);
  for (size_t p = 0; p < d.size(); ++p) d[p] = hole[p] ? FAR : 0;
  auto relax = [&](size_t p, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= static_cast<int64_t>(w) || y >= static_cast<int64_t>(h)) return;
    // From an unreached neighbour this gives FAR + 1, which is not below FAR, so unreachable
    // pixels keep FAR.
    const uint32_t v = std::min<uint32_t>(d[static_cast<size_t>(y) * w + static_cast<size_t>(x)] + 1, 0x80000000u);
    if (v < d[p]) d[p] = v;
  };
  for (int64_t y = 0; y < static_cast<int64_t>(h); ++y)
    for (int64_t x = 0; x < static_cast<int64_t>(w); ++x) {
      const size_t p = static_cast<size_t>(y) * w + static_cast<size_t>(x);
      relax(p, x - 1, y), relax(p, x - 1, y - 1), relax(p, x, y - 1), relax(p, x + 1, y - 1);
    }
  for (int64_t y = static_cast<int64_t>(h) - 1; y >= 0; --y)
    for (int64_t x = static_cast<int64_t>(w) - 1; x >= 0; --x) {
      const size_t p = static_cast<size_t>(y) * w + static_cast<size_t>(x);
      relax(p, x + 1, y), relax(p, x + 1, y + 1), relax(p, x, y + 1), relax(p, x - 1, y + 1);
    }
  return d;
}

// Halves the hole's rough width, 2 * maxdist, until it nears the patch width of 7: maxdist 30
// gives log2(8.57), so 3 levels. For maxdist 0 the logarithm is minus infinity and the result is
// 1.
uint32_t wanted_levels(uint32_t maxdist) {
  const float v = std::floor(std::log2(2.0f * static_cast<float>(maxdist) / 7.0f));
  int64_t l;
  if (std::isnan(v)) l = 0;
  else if (v >= 2147483647.0f) l = 2147483647;
  else if (v <= -2147483648.0f) l = 0;
  else l = static_cast<int64_t>(v);
  return static_cast<uint32_t>(std::max<int64_t>(l, 1));
}

Result<std::vector<RgbaF32>, SynthesisError> synthesize(uint64_t w, uint64_t h, const std::vector<RgbaF32>& pixels,
                                                        const std::vector<uint8_t>& hole,
                                                        const std::vector<uint8_t>& sample) {
  // Dividing avoids overflow in w * h and guarantees that pixel positions fit the 32-bit lists. An
  // empty image passes this test and ends as NoHole.
  if (w != 0 && h > std::numeric_limits<uint32_t>::max() / w) return fail(SynthesisError::BadSize);
  const size_t n = w * h;
  if (pixels.size() != n || hole.size() != n || sample.size() != n) return fail(SynthesisError::BadSize);
  if (!any_set(hole)) return fail(SynthesisError::NoHole);
  if (!any_set(valid_centres(sample, w, h))) return fail(SynthesisError::NoSource);

  const std::vector<uint32_t> dist = hole_distance(hole, w, h);
  uint32_t maxdist = 0;
  for (uint32_t v : dist)
    if (v < FAR) maxdist = std::max(maxdist, v);
  const uint32_t wanted = wanted_levels(maxdist);

  // The levels are counted on masks alone first, because the gradient window of level 0 depends on
  // the final count. Counting stops before a level without any valid source centre.
  uint32_t count = 1;
  {
    std::vector<uint8_t> hm = hole, sm = sample;
    uint64_t cw = w, ch = h;
    while (count < wanted) {
      HalvedMasks m = downsample_masks(hm, sm, cw, ch);
      if (!any_set(m.hole) || !any_set(valid_centres(m.sample, m.width, m.height))) break;
      ++count;
      hm = std::move(m.hole), sm = std::move(m.sample), cw = m.width, ch = m.height;
    }
  }

  std::vector<PyramidLevel> levels;
  levels.reserve(count);
  // The gradient window doubles with each level: 3 levels give 8 pixels.
  levels.push_back(PyramidLevel::make(w, h, level0_features(pixels, hole, w, h, uint64_t{1} << count), hole, sample));
  for (uint32_t k = 1; k < count; ++k) {
    const PyramidLevel& fine = levels.back();
    HalvedMasks m = downsample_masks(fine.hole, fine.sample, fine.width, fine.height);
    std::vector<float> f = downsample_features_par(fine, m.width, m.height);
    levels.push_back(PyramidLevel::make(m.width, m.height, std::move(f), std::move(m.hole), std::move(m.sample)));
  }

  std::vector<float> weight(count);
  {
    float total = 0.0f;
    // Each level's share of the progress follows its pixel count, a quarter per step: 3 levels get
    // about 0.05, 0.19 and 0.76 from coarse to fine.
    for (uint32_t k = 0; k < count; ++k) total += std::pow(4.0f, -static_cast<float>(k));
    for (uint32_t k = 0; k < count; ++k) weight[k] = std::pow(4.0f, -static_cast<float>(k)) / total;
  }
  float done = 0.0f;
  Nnf prev;
  bool have_prev = false;
  for (uint32_t l = count; l-- > 0;) {
    PyramidLevel& level = levels[l];
    const uint64_t level_seed = (static_cast<uint64_t>(l + 1) * SEED_K) ^ 0x5EEDull;
    Xorshift rng(level_seed);
    const std::vector<uint32_t> holes = hole_pixels(level);
    Nnf field;
    if (!have_prev) {
      field.sources.resize(level.targets.size());
      field.distances.assign(level.targets.size(), INF);
      for (size_t k = 0; k < level.targets.size(); ++k) field.sources[k] = random_source(level, rng);
      onion_peel(level, field, level_seed);
    } else {
      field = carry_down(level, levels[l + 1], prev, rng);
      (void)vote(level, field, holes, nullptr, false);
    }
    for (uint64_t i = 1; i <= 10; ++i) {
      if (job::is_cancelled()) break;
      search(level, field, nullptr, (i * SEED_K) ^ level_seed);
      const float change = vote(level, field, holes, nullptr, false);
      job::set_progress(done + static_cast<float>(i) * weight[l] / 10.0f);
      // change is a mean per colour channel on the 0..255 scale, so the loop ends once the filling
      // moves by a tenth of a step or less.
      if (change <= 0.1f) break;
    }
    done += weight[l];
    job::set_progress(done);
    // The last vote copies the best proposal for each pixel instead of averaging, which avoids the
    // blur of a mean.
    if (l == 0) (void)vote(level, field, holes, nullptr, true);
    prev = std::move(field);
    have_prev = true;
  }

  const PyramidLevel& top = levels[0];
  std::vector<RgbaF32> out(w * h);
  for (size_t p = 0; p < out.size(); ++p) {
    const float* f = top.feature(p);
    // Undoes the scaling of level0_features; alpha was never scaled. Pixels outside the hole take
    // this way too, but no vote has changed them.
    out[p] = RgbaF32{f[0] / 255.0f, f[1] / 255.0f, f[2] / 255.0f, f[5]};
  }
  return out;
}

}  // namespace inpaint
