/*
 * Turns a grey plane into ranked corner candidates in stages that the detector chains. The
 * gradient products are smoothed by the caller before corner_response combines them; without that
 * smoothing the measure would be zero up to rounding. local_maxima picks isolated peaks from the
 * response, and suppression_radii expects those peaks already sorted by falling response. Each
 * stage writes its results by index or joins them in order, so thread timing does not affect them.
 */
#include "pano/features/corners.h"

#include <algorithm>
#include <limits>

#include "raster/pool.h"

namespace pano::features {

std::array<std::vector<float>, 3> structure_products(std::span<const float> l, uint64_t w, uint64_t h) {
  std::array<std::vector<float>, 3> out{std::vector<float>(w * h), std::vector<float>(w * h),
                                        std::vector<float>(w * h)};
  pool::parallel_for(h, [&](size_t y) {
    // At a border the missing neighbour is the pixel itself, so the difference spans one pixel but
    // is still halved.
    const size_t up = y == 0 ? 0 : y - 1, down = std::min<size_t>(y + 1, h - 1);
    for (size_t x = 0; x < w; ++x) {
      const size_t left = x == 0 ? 0 : x - 1, right = std::min<size_t>(x + 1, w - 1);
      const float gx = (l[y * w + right] - l[y * w + left]) * 0.5f;
      const float gy = (l[down * w + x] - l[up * w + x]) * 0.5f;
      out[0][y * w + x] = gx * gx;
      out[1][y * w + x] = gy * gy;
      out[2][y * w + x] = gx * gy;
    }
  });
  return out;
}

std::vector<float> corner_response(std::span<const float> a, std::span<const float> b, std::span<const float> c) {
  std::vector<float> r(a.size());
  pool::parallel_for_chunks(a.size(), 16384, [&](size_t begin, size_t end) {
    // Products 4, 1 and 1 give 3 / 5 = 0.6, while a straight edge with 4, 0 and 0 gives 0. The
    // small constant keeps a flat area from dividing zero by zero.
    for (size_t k = begin; k < end; ++k) r[k] = (a[k] * b[k] - c[k] * c[k]) / (a[k] + b[k] + 1e-12f);
  });
  return r;
}

std::vector<CornerCandidate> local_maxima(std::span<const float> response, uint64_t w, uint64_t h, float floor) {
  constexpr uint64_t border = 30;
  // Keeps the unsigned subtractions below from wrapping; a side of 61 leaves just position 30.
  if (w < 2 * border + 1 || h < 2 * border + 1) return {};
  const uint64_t first = border, last_y = h - 1 - border, last_x = w - 1 - border;
  auto rows = pool::map_collect(last_y - first + 1, [&](size_t k) {
    const uint64_t y = first + k;
    std::vector<CornerCandidate> row;
    for (uint64_t x = first; x <= last_x; ++x) {
      const float v = response[y * w + x];
      if (!(v >= floor)) continue;
      // A peak must beat its neighbours strictly, so a plateau of equal values yields no
      // candidate.
      bool peak = true;
      for (uint64_t ny = y - 1; ny <= y + 1 && peak; ++ny)
        for (uint64_t nx = x - 1; nx <= x + 1; ++nx)
          if ((nx != x || ny != y) && !(v > response[ny * w + nx])) {
            peak = false;
            break;
          }
      if (peak) row.push_back({x, y, v});
    }
    return row;
  });
  std::vector<CornerCandidate> out;
  for (auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

std::vector<float> suppression_radii(std::span<const CornerCandidate> sorted) {
  return pool::map_collect(sorted.size(), [&](size_t i) {
    float best = std::numeric_limits<float>::infinity();
    const float xi = float(sorted[i].x), yi = float(sorted[i].y), ri = sorted[i].response;
    for (size_t j = 0; j < i; ++j) {
      // With responses 10, 9.5 and 5, the second is not below 9 and keeps infinity; the third is
      // measured against both.
      if (!(ri < 0.9f * sorted[j].response)) continue;
      const float dx = xi - float(sorted[j].x), dy = yi - float(sorted[j].y);
      best = std::min(best, dx * dx + dy * dy);
    }
    return best;
  });
}

}  // namespace pano::features
