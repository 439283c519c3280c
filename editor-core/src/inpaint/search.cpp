/*
 * Improves, for each target patch of a level, the source patch assigned to it. search first
 * recomputes the distances, because the level's features may have changed since they were stored,
 * and then runs passes in alternating scan directions over bands of targets in parallel. Within a
 * pass a target tries the shifted sources of two neighbours and then random places around its best
 * one, keeping a candidate only if it is strictly closer. The random numbers and the data read
 * across bands do not depend on thread timing, which keeps the result repeatable.
 */
#include "inpaint/search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "inpaint/rng.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace inpaint {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Compares the first five features only; alpha, the sixth, has no say in which patch matches.
inline float pixel_difference(const float* a, const float* b) {
  float s = 0.0f;
  for (int k = 0; k < 5; ++k) {
    const float d = a[k] - b[k];
    s += d * d;
  }
  return s;
}

// The window is clipped around the target alone, so the source must lie at least 3 pixels from
// every edge or the shifted reads would leave the level. The mask is a template choice, which
// keeps its test out of the unmasked inner loop.
template <bool Masked>
float distance_impl(const PyramidLevel& level, const uint8_t* mask, uint32_t target, uint32_t source, float bound) {
  const int64_t W = static_cast<int64_t>(level.width), H = static_cast<int64_t>(level.height);
  const int64_t tx = target % W, ty = target / W, sx = source % W, sy = source / W;
  const int64_t u0 = std::max<int64_t>(tx - 3, 0), u1 = std::min<int64_t>(tx + 3, W - 1);
  const int64_t v0 = std::max<int64_t>(ty - 3, 0), v1 = std::min<int64_t>(ty + 3, H - 1);
  float n = 0.0f;
  if constexpr (Masked) {
    for (int64_t v = v0; v <= v1; ++v)
      for (int64_t u = u0; u <= u1; ++u)
        if (mask[v * W + u] == 0) n += 1.0f;
    // Returning here also avoids a division by zero and, with an infinite bound, the NaN of
    // infinity times 0.
    if (n == 0.0f) return 0.0f;
  } else {
    // Dividing by the clipped size keeps patches at the edge comparable: a corner target has 16
    // pixels, an inner one 49.
    n = static_cast<float>((u1 - u0 + 1) * (v1 - v0 + 1));
  }
  const float limit = bound * n;
  const int64_t ox = sx - tx, oy = sy - ty;
  float sum = 0.0f;
  for (int64_t v = v0; v <= v1; ++v) {
    for (int64_t u = u0; u <= u1; ++u) {
      if constexpr (Masked)
        if (mask[v * W + u] != 0) continue;
      sum += pixel_difference(level.feature(static_cast<size_t>(v * W + u)),
                              level.feature(static_cast<size_t>((v + oy) * W + u + ox)));
    }
    // Checked once per row. Terms are never negative, so a sum past the limit cannot come back
    // below it.
    if (sum > limit) return INF;
  }
  return sum / n;
}

inline float distance(const PyramidLevel& level, const uint8_t* mask, uint32_t t, uint32_t s, float bound) {
  return mask ? distance_impl<true>(level, mask, t, s, bound) : distance_impl<false>(level, nullptr, t, s, bound);
}

}  // namespace

float patch_distance(const PyramidLevel& level, uint32_t target, uint32_t source, float bound) {
  return distance_impl<false>(level, nullptr, target, source, bound);
}

float patch_distance_masked(const PyramidLevel& level, const uint8_t* mask, uint32_t target, uint32_t source,
                            float bound) {
  return distance_impl<true>(level, mask, target, source, bound);
}

void refresh_distances_par(const PyramidLevel& level, Nnf& field, const uint8_t* mask) {
  std::vector<float> fresh(level.targets.size());
  pool::parallel_for_chunks(level.targets.size(), 256, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) fresh[k] = distance(level, mask, level.targets[k], field.sources[k], INF);
  });
  field.distances = std::move(fresh);
}

// For a longer side of 100 the radii are 100, 50, 25, 13, 6, 3, 2; for 64 they end at 2 as well. A
// side of 0 gives an empty list.
std::vector<int32_t> search_radii(uint64_t w, uint64_t h) {
  const float m = static_cast<float>(std::max(w, h));
  const float lg = std::ceil(std::log2(m));
  int64_t n = 0;
  if (std::isnan(lg)) n = 0;
  else if (lg >= 2147483647.0f) n = 2147483647;
  else n = static_cast<int64_t>(std::max(lg, 1.0f));
  if (n < 0) n = 0;
  std::vector<int32_t> radii;
  for (int64_t k = 0; k < n; ++k) {
    const float r = std::round(std::pow(0.5f, static_cast<float>(k)) * m);
    int32_t ri = r >= 2147483647.0f ? 2147483647 : static_cast<int32_t>(r);
    if (ri > 0) radii.push_back(ri);
    else break;  // the radii only shrink from here
  }
  return radii;
}

void search(const PyramidLevel& level, Nnf& field, const uint8_t* mask, uint64_t seed) {
  refresh_distances_par(level, field, mask);
  const size_t nt = level.targets.size();
  if (nt == 0) return;
  const int64_t W = static_cast<int64_t>(level.width), H = static_cast<int64_t>(level.height);
  const std::vector<int32_t> radii = search_radii(level.width, level.height);
  // Bands of 32 rows counted from the first target's row; each band is a run of the target list.
  std::vector<size_t> band_start{0};
  const uint64_t row0 = level.targets[0] / level.width;
  // With the first target in row 10, rows 10 to 41 form the first band and row 42 opens the next.
  for (size_t k = 1; k < nt; ++k)
    if (((level.targets[k] / level.width - row0) >> 5) != ((level.targets[k - 1] / level.width - row0) >> 5))
      band_start.push_back(k);
  band_start.push_back(nt);
  const size_t bands = band_start.size() - 1;
  std::vector<uint32_t> snapshot;
  for (int pass = 0; pass < 10; ++pass) {
    if (job::is_cancelled()) return;
    // Sources as they stood before the pass, for reading neighbours in other bands, whose live
    // entries may be changing at that moment.
    snapshot = field.sources;
    const int d = (pass % 2 == 0) ? -1 : 1;
    pool::parallel_for(bands, [&](size_t band) {
      const size_t b0 = band_start[band], b1 = band_start[band + 1];
      Xorshift rng(0);
      // The seed depends on pass, band and caller's seed but not on the thread. Setting the lowest
      // bit keeps the state from being zero, which xorshift could never leave.
      rng.state = mix64((static_cast<uint64_t>(pass + 1) * SEED_K) ^ seed ^ ((band + 1) * SEED_K)) | 1;
      auto visit = [&](size_t k) {
        const uint32_t t = level.targets[k];
        const int64_t x = t % W, y = t / W;
        uint32_t c = field.sources[k];
        float dc = field.distances[k];
        // Even passes scan forwards and look left and up, odd passes scan backwards and look right
        // and down, so neighbours in the same band have already been improved in this pass.
        const int64_t steps[2][2] = {{d, 0}, {0, d}};
        for (const auto& st : steps) {
          const int64_t nx = x + st[0], ny = y + st[1];
          if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
          const int32_t ni = level.target_index[static_cast<size_t>(ny * W + nx)];
          if (ni < 0) continue;
          const size_t nk = static_cast<size_t>(ni);
          const uint32_t sn = (nk >= b0 && nk < b1) ? field.sources[nk] : snapshot[nk];
          // Keeps the neighbour's displacement: if the left neighbour's source is (40, 20), the
          // candidate here is (41, 20).
          const int64_t qx = sn % W - st[0], qy = sn / W - st[1];
          // Must come before valid is read, since the shifted position may lie outside the level.
          if (qx < 3 || qx > W - 4 || qy < 3 || qy > H - 4) continue;
          const uint32_t q = static_cast<uint32_t>(qy * W + qx);
          if (q == c || !level.valid[q]) continue;
          const float dq = distance(level, mask, t, q, dc);
          if (dq < dc) c = q, dc = dq;
        }
        for (int32_t r : radii) {
          // The window follows the best source found so far, so the smaller radii refine what a
          // larger one found.
          const int64_t cx = c % W, cy = c / W;
          const int64_t lo_x = std::max<int64_t>(cx - r, 3), hi_x = std::min<int64_t>(cx + r, W - 4);
          const int64_t lo_y = std::max<int64_t>(cy - r, 3), hi_y = std::min<int64_t>(cy + r, H - 4);
          const int64_t xs = lo_x + static_cast<int64_t>(rng.below(static_cast<uint64_t>(std::max<int64_t>(hi_x - lo_x + 1, 1))));
          const int64_t ys = lo_y + static_cast<int64_t>(rng.below(static_cast<uint64_t>(std::max<int64_t>(hi_y - lo_y + 1, 1))));
          const uint32_t q = static_cast<uint32_t>(ys * W + xs);
          if (q == c || !level.valid[q]) continue;
          const float dq = distance(level, mask, t, q, dc);
          if (dq < dc) c = q, dc = dq;
        }
        field.sources[k] = c;
        field.distances[k] = dc;
      };
      if (d < 0)
        for (size_t k = b0; k < b1; ++k) visit(k);
      else
        for (size_t k = b1; k-- > b0;) visit(k);
    });
  }
}

}  // namespace inpaint
