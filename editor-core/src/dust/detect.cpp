/*
 * Finds dust in a film scan by comparing its infrared plane with the colour image. detect
 * estimates how much red density leaks into the infrared, divides the corrected plane by its local
 * clear level and grows regions below thresholds taken from its noise. Each region is matched with
 * dark spots in the colour image to find its offset, and the shifted pixels are widened into
 * weights. Components are labelled only after the widening, so regions that meet there become one.
 */
#include "dust/detect.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <memory>
#include <vector>

#include "filters/boxmean.h"
#include "raster/pool.h"

namespace dust {

namespace {

// A plane whose every sample a parallel loop writes: left unfilled, so its pages are first touched by the
// threads that write them instead of being zeroed on one thread beforehand.
using Plane = std::unique_ptr<float[]>;
// The values are indeterminate until written, so a loop that fills the plane must cover all n
// elements before anything reads it.
Plane new_plane(uint64_t n) { return Plane(new float[n]); }

// The floor keeps the logarithm finite: 0 or a negative value gives density 4, and 1 gives 0.
float density(float v) { return -std::log10(std::max(v, 0.0001f)); }

// The element at n / 2 of the ascending sort.
template <class T>
T median_of(std::vector<T> v) {
  // v must not be empty. With an even count the upper middle is taken: {1, 2, 3, 4} gives 3.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The box is half open, x1 and y1 lying one past the last pixel. The extreme start values let the
// first pixel set all four sides. min_level is the lowest smoothed transmission inside.
struct Region {
  std::vector<uint32_t> pixels;
  uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
  float min_level = 1.0f;
};

// The centre of a region in infrared pixels and the offset that leads from there to its dark spot
// in the colour image.
struct Measurement {
  uint64_t cx = 0, cy = 0;
  int32_t dx = 0, dy = 0;
};

// ratio is the best score over the median score of all offsets tried, so it tells how clearly the
// match stands out.
struct Shift {
  int32_t dx = 0, dy = 0;
  float ratio = 0;
};

// Fits a line of infrared density over red density and returns its slope, held to 0 to 0.3. The
// samples are sorted by red density, a fiftieth is cut from each end and the rest is split into 24
// bins. Fitting the bins' medians keeps a minority of dusty samples from bending the line.
float leak_factor(std::span<const Rgb> image, std::span<const uint16_t> ir, uint64_t w, uint64_t h) {
  const uint64_t q = w * h / 400000;
  // Thins large scans: 6000 x 4000 gives q = 60 and a step of 7, about 490,000 samples. Small
  // scans use each pixel.
  const uint64_t s0 = std::max<uint64_t>(1, static_cast<uint64_t>(std::sqrt(static_cast<float>(q))));
  std::vector<std::pair<float, float>> pairs;
  for (uint64_t y = 0; y < h; y += s0)
    for (uint64_t x = 0; x < w; x += s0) {
      const uint64_t i = y * w + x;
      pairs.emplace_back(density(image[i][0]), density(static_cast<float>(ir[i]) / 65535.0f));
    }
  // strong_order ranks NaN too, which a plain < does not, so the sort keeps a valid ordering for
  // such input.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
  const uint64_t n = pairs.size(), trim = n / 50, m = n - 2 * trim;
  std::vector<float> xs, ys;
  for (uint64_t j = 0; j < 24; ++j) {
    const uint64_t b0 = trim + m * j / 24, b1 = trim + m * (j + 1) / 24;
    const uint64_t count = b1 - b0;
    // A 32 x 32 scan has 1024 samples, 984 after trimming and 41 per bin, so no bin counts and the
    // leak is 0.
    if (count < 50) continue;
    xs.push_back(pairs[b0 + count / 2].first);
    std::vector<float> second;
    for (uint64_t i = b0; i < b1; ++i) second.push_back(pairs[i].second);
    ys.push_back(median_of(std::move(second)));
  }
  if (xs.size() < 4) return 0.0f;
  float mx = 0, my = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    mx += xs[i];
    my += ys[i];
  }
  mx /= static_cast<float>(xs.size());
  my /= static_cast<float>(xs.size());
  float sxx = 0, sxy = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    sxx += (xs[i] - mx) * (xs[i] - mx);
    sxy += (xs[i] - mx) * (ys[i] - my);
  }
  // Without spread in red density there is no slope to fit. The negated comparison sends NaN here
  // as well.
  if (!(sxx > 0.000001f)) return 0.0f;
  const float k = std::min(0.3f, std::max(0.0f, sxy / sxx));
  return std::isfinite(k) ? k : 0.0f;
}

// The infrared divided by its local clear level (the 70th percentile of 64 x 64 tiles, smoothed and
// interpolated), then the 5 x 5 mean of that.
std::vector<float> smoothed_transmission(const float* c, uint64_t w, uint64_t h) {
  // Rounded up so that a partial tile at the right or bottom counts: w = 100 gives 2 tiles, the
  // second 36 wide.
  const uint64_t bt = (w + 63) / 64, bu = (h + 63) / 64;
  std::vector<float> levels = pool::map_collect(static_cast<size_t>(bt * bu), [&](size_t t) {
    const uint64_t tx = t % bt, ty = t / bt;
    const uint64_t x0 = tx * 64, y0 = ty * 64, x1 = std::min(w, x0 + 64), y1 = std::min(h, y0 + 64);
    std::vector<float> v;
    for (uint64_t y = y0; y < y1; y += 2)
      for (uint64_t x = x0; x < x1; x += 2) v.push_back(c[y * w + x]);
    if (v.empty()) return 1.0f;
    std::sort(v.begin(), v.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
    // A full tile gives 1024 samples and index 716. The high percentile still reads clear film
    // when dust covers part of the tile, and the floor keeps the later division away from zero.
    return std::max(0.0001f, v[7 * v.size() / 10]);
  });
  levels = box_mean_f32(levels, bt, bu, 1);
  Plane n = new_plane(w * h);
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    // Position in units of tile centres: y = 63 gives 0.492, an almost even mix of tile rows 0 and
    // 1. The clamp extends the outer tiles' level to the image edge.
    const float ty = std::clamp((static_cast<float>(y) + 0.5f) / 64.0f - 0.5f, 0.0f, static_cast<float>(bu - 1));
    const uint64_t y0 = static_cast<uint64_t>(std::floor(ty)), y1 = std::min(bu - 1, y0 + 1);
    const float fy = ty - static_cast<float>(y0);
    for (uint64_t x = 0; x < w; ++x) {
      const float tx = std::clamp((static_cast<float>(x) + 0.5f) / 64.0f - 0.5f, 0.0f, static_cast<float>(bt - 1));
      const uint64_t x0 = static_cast<uint64_t>(std::floor(tx)), x1 = std::min(bt - 1, x0 + 1);
      const float fx = tx - static_cast<float>(x0);
      const float level = (1 - fy) * ((1 - fx) * levels[y0 * bt + x0] + fx * levels[y0 * bt + x1]) +
                          fy * ((1 - fx) * levels[y1 * bt + x0] + fx * levels[y1 * bt + x1]);
      const uint64_t i = y * w + x;
      // The cap stops a very bright sample from lifting the 5 x 5 mean over neighbouring dust.
      n[i] = std::min(1.5f, std::max(0.0f, c[i] / level));
    }
  });
  return box_mean_f32(std::span<const float>(n.get(), w * h), w, h, 2);
}

// Grows regions with two thresholds: a pixel below seed starts one, and four-connected neighbours
// below the looser grow join it. With 0.88 and 0.94, a pixel at 0.93 is taken as the rim of a
// darker core but never starts a region. Indices are kept in 32 bits, which relies on detect
// refusing larger scans.
std::vector<Region> grow_regions(const std::vector<float>& s, uint64_t w, uint64_t h, float seed, float grow) {
  std::vector<uint8_t> visited(w * h, 0);
  std::vector<Region> regions;
  std::vector<uint32_t> stack;
  for (uint64_t p0 = 0; p0 < w * h; ++p0) {
    if (visited[p0] || !(s[p0] < seed)) continue;
    Region r;
    visited[p0] = 1;
    stack.push_back(static_cast<uint32_t>(p0));
    while (!stack.empty()) {
      const uint32_t p = stack.back();
      stack.pop_back();
      r.pixels.push_back(p);
      const uint64_t x = p % w, y = p / w;
      r.x0 = std::min(r.x0, x);
      r.y0 = std::min(r.y0, y);
      r.x1 = std::max(r.x1, x + 1);
      r.y1 = std::max(r.y1, y + 1);
      r.min_level = std::min(r.min_level, s[p]);
      auto visit = [&](uint64_t q) {
        if (!visited[q] && s[q] < grow) {
          // Marked when pushed, not when popped, so no pixel enters the stack twice.
          visited[q] = 1;
          stack.push_back(static_cast<uint32_t>(q));
        }
      };
      if (x > 0) visit(p - 1);
      if (x + 1 < w) visit(p + 1);
      if (y > 0) visit(p - w);
      if (y + 1 < h) visit(p + w);
    }
    // An oversized region is dropped whole, but its pixels stay visited and cannot start it again.
    if (r.pixels.size() <= 60000) regions.push_back(std::move(r));
  }
  return regions;
}

// Tries each offset within radius of (bx, by) and scores it by the region's mean of infrared loss,
// 1 - s, times the colour image's darkness at the moved pixel. A real match stands far above the
// median score, while even texture gives a ratio near 1. The region must hold at least one pixel.
Shift best_shift(const Region& r, const std::vector<float>& s, const float* dark, uint64_t w, uint64_t h,
                 int32_t bx, int32_t by, int32_t radius) {
  std::vector<float> scores;
  scores.reserve(static_cast<size_t>((2 * radius + 1) * (2 * radius + 1)));
  Shift best;
  float best_score = 0;
  bool have = false;
  const float count = static_cast<float>(r.pixels.size());
  for (int32_t j = -radius; j <= radius; ++j)
    for (int32_t i = -radius; i <= radius; ++i) {
      const int64_t dx = bx + i, dy = by + j;
      float sum = 0;
      for (uint32_t p : r.pixels) {
        const int64_t x = static_cast<int64_t>(p % w) + dx, y = static_cast<int64_t>(p / w) + dy;
        // A pixel moved off the image adds nothing but still counts in the divisor, so offsets
        // that push the region outside score lower.
        if (x < 0 || y < 0 || x >= static_cast<int64_t>(w) || y >= static_cast<int64_t>(h)) continue;
        sum += (1.0f - s[p]) * dark[static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x)];
      }
      const float score = sum / count;
      scores.push_back(score);
      // Ties keep the first offset. If all scores are 0 that is the top left corner of the search
      // with ratio 0, which both callers turn down by their thresholds.
      if (!have || score > best_score) {
        have = true;
        best_score = score;
        best.dx = static_cast<int32_t>(dx);
        best.dy = static_cast<int32_t>(dy);
      }
    }
  best.ratio = best_score / std::max(median_of(std::move(scores)), 0.000001f);
  return best;
}

}  // namespace

std::optional<Detection> detect(std::span<const Rgb> image, std::span<const uint16_t> infrared, uint64_t w,
                                uint64_t h) {
  // Dividing tests the pixel count without overflow; past this line each pixel index fits in
  // uint32_t.
  if (w < 32 || h < 32 || h > UINT32_MAX / w) return std::nullopt;
  const uint64_t n = w * h;
  if (image.size() < n || infrared.size() < n) return std::nullopt;
  Detection out;
  out.leak = leak_factor(image, infrared, w, h);
  const float k = out.leak;
  Plane c = new_plane(n);
  // Undoes the leak: with k = 0.1, red 0.01 has density 2, so infrared 0.5 is raised by 10^0.2 to
  // about 0.79.
  pool::parallel_for_chunks(static_cast<size_t>(n), 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i)
      c[i] = (static_cast<float>(infrared[i]) / 65535.0f) * std::pow(10.0f, k * density(image[i][0]));
  });
  const std::vector<float> s = smoothed_transmission(c.get(), w, h);
  c.reset();

  // These thresholds stay in force when fewer than 100 samples are clear enough to measure the
  // noise.
  float seed = 0.88f, grow = 0.94f;
  {
    const uint64_t t = std::max<uint64_t>(1, n / 200000);
    std::vector<float> clear;
    for (uint64_t i = 0; i < n; i += t)
      if (s[i] > 0.8f) clear.push_back(s[i]);
    if (clear.size() >= 100) {
      const float med = median_of(clear);
      for (float& v : clear) v = std::fabs(v - med);
      // 1.4826 times the median absolute deviation equals the standard deviation for normal noise
      // and is hardly moved by dust. A sigma of 0.01 gives T = 0.06 and W = 0.03, so seed 0.94 and
      // grow 0.97.
      const float sigma = 1.4826f * median_of(std::move(clear));
      const float T = std::min(0.12f, std::max(0.03f, 6 * sigma));
      // Holding W to half of T keeps grow above seed, which grow_regions needs to include the
      // rims.
      const float W = std::min(T / 2, std::max(0.015f, 3 * sigma));
      seed = 1 - T;
      grow = 1 - W;
    }
  }
  const std::vector<Region> regions = grow_regions(s, w, h, seed, grow);
  if (regions.empty()) return std::nullopt;

  Plane lum = new_plane(n);
  pool::parallel_for_chunks(static_cast<size_t>(n), 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) lum[i] = (image[i][0] + image[i][1] + image[i][2]) / 3.0f;
  });
  const std::vector<float> mean = box_mean_f32(std::span<const float>(lum.get(), n), w, h, 8);
  Plane dark = new_plane(n);
  pool::parallel_for_chunks(static_cast<size_t>(n), 16384, [&](size_t b, size_t e) {
    // Darkness relative to the surroundings: 0.3 where the mean is 0.4 gives 0.25. Pixels brighter
    // than their mean give 0, as does a black neighbourhood, where the ratio has no meaning.
    for (size_t i = b; i < e; ++i) dark[i] = mean[i] > 0.000001f ? std::max(0.0f, 1.0f - lum[i] / mean[i]) : 0.0f;
  });

  std::vector<std::optional<Measurement>> measured = pool::map_collect(regions.size(), [&](size_t i) {
    const Region& r = regions[i];
    std::optional<Measurement> m;
    // Only small defects with a deep core measure the offset, with a wide search of 12 pixels each
    // way and a strict ratio.
    if (r.min_level < 0.8f && r.pixels.size() >= 4 && r.pixels.size() <= 3000) {
      const Shift sh = best_shift(r, s, dark.get(), w, h, 0, 0, 12);
      if (sh.ratio > 3.0f) m = Measurement{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, sh.dx, sh.dy};
    }
    return m;
  });
  std::vector<Measurement> ms;
  for (const auto& m : measured)
    if (m) ms.push_back(*m);
  // Takes the median of each axis on its own, so a few false matches do not move it. The list must
  // not be empty.
  auto median_shift = [](const std::vector<const Measurement*>& list) {
    std::vector<int32_t> xs, ys;
    for (const Measurement* m : list) {
      xs.push_back(m->dx);
      ys.push_back(m->dy);
    }
    return std::pair<int32_t, int32_t>{median_of(std::move(xs)), median_of(std::move(ys))};
  };
  std::pair<int32_t, int32_t> global{0, 0};
  if (!ms.empty()) {
    std::vector<const Measurement*> all;
    for (const Measurement& m : ms) all.push_back(&m);
    global = median_shift(all);
  }
  out.shift_x = global.first;
  out.shift_y = global.second;

  const uint64_t nbx = (w + 511) / 512, nby = (h + 511) / 512;
  std::vector<std::pair<int32_t, int32_t>> block_shift(nbx * nby, global);
  for (uint64_t by = 0; by < nby; ++by)
    for (uint64_t bx = 0; bx < nbx; ++bx) {
      // Widens the neighbourhood block by block. Rings 0 and 1 need at least five measurements,
      // later ones a single one; a block that never gets enough keeps the global shift.
      for (uint64_t kk = 0; kk < std::max(nbx, nby); ++kk) {
        std::vector<const Measurement*> near;
        for (const Measurement& m : ms) {
          const int64_t mbx = static_cast<int64_t>(m.cx / 512), mby = static_cast<int64_t>(m.cy / 512);
          if (std::llabs(mbx - static_cast<int64_t>(bx)) <= static_cast<int64_t>(kk) &&
              std::llabs(mby - static_cast<int64_t>(by)) <= static_cast<int64_t>(kk))
            near.push_back(&m);
        }
        if (near.size() > 4 || (kk >= 2 && !near.empty())) {
          block_shift[by * nbx + bx] = median_shift(near);
          break;
        }
      }
    }

  const std::vector<std::pair<int32_t, int32_t>> region_shift = pool::map_collect(regions.size(), [&](size_t i) {
    const Region& r = regions[i];
    const uint64_t bx = std::min(nbx - 1, (r.x0 + r.x1) / 1024), by = std::min(nby - 1, (r.y0 + r.y1) / 1024);
    const auto base = block_shift[by * nbx + bx];
    // Refines the block's shift by up to 3 pixels for this region; a weak peak falls back to the
    // block's value.
    const Shift sh = best_shift(r, s, dark.get(), w, h, base.first, base.second, 3);
    return sh.ratio > 1.5f ? std::pair<int32_t, int32_t>{sh.dx, sh.dy} : base;
  });

  // 5 means no defect near enough to matter, since the weight has dropped to 0 at that distance.
  std::vector<uint8_t> dist(n, 5);
  for (size_t i = 0; i < regions.size(); ++i)
    for (uint32_t p : regions[i].pixels) {
      const int64_t x = static_cast<int64_t>(p % w) + region_shift[i].first;
      const int64_t y = static_cast<int64_t>(p / w) + region_shift[i].second;
      // Pixels shifted beyond the image are dropped, so a region at the edge may be marked only in
      // part.
      if (x >= 0 && y >= 0 && x < static_cast<int64_t>(w) && y < static_cast<int64_t>(h))
        dist[static_cast<uint64_t>(y) * w + static_cast<uint64_t>(x)] = 0;
    }
  auto relax = [&](uint64_t i, uint64_t j) {
    const unsigned v = std::min(255u, static_cast<unsigned>(dist[j]) + 1u);
    if (v < dist[i]) dist[i] = static_cast<uint8_t>(v);
  };
  // Chessboard distance in two passes: this one brings distances from above and the left, the next
  // from below and the right. Each step reads neighbours updated just before, so the loops cannot
  // be run in parallel as they stand.
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t i = y * w + x;
      if (y > 0) {
        if (x > 0) relax(i, i - w - 1);
        relax(i, i - w);
        if (x + 1 < w) relax(i, i - w + 1);
      }
      if (x > 0) relax(i, i - 1);
    }
  for (uint64_t y = h; y-- > 0;)
    for (uint64_t x = w; x-- > 0;) {
      const uint64_t i = y * w + x;
      if (y + 1 < h) {
        if (x + 1 < w) relax(i, i + w + 1);
        relax(i, i + w);
        if (x > 0) relax(i, i + w - 1);
      }
      if (x + 1 < w) relax(i, i + 1);
    }
  DustMap& map = out.map;
  map.w = w;
  map.h = h;
  map.weights.assign(n, 0);
  pool::parallel_for_chunks(static_cast<size_t>(n), 16384, [&](size_t b, size_t e) {
    // Distances 0 to 2 give 255, 3 gives 170, 4 gives 85 and 5 gives 0: a full core with a soft
    // edge.
    for (size_t i = b; i < e; ++i) map.weights[i] = static_cast<uint8_t>(std::min(255, 85 * (5 - std::min<int>(5, dist[i]))));
  });
  map.labels.assign(n, 0);
  std::vector<uint32_t> stack;
  int32_t next = 1;
  // Labels four-connected areas of non-zero weight. Labels count up from 1 in the order the
  // components are stored, so label L sits at index L - 1, and the boxes are half open.
  for (uint64_t p0 = 0; p0 < n; ++p0) {
    if (map.labels[p0] != 0 || map.weights[p0] == 0) continue;
    DustComponent comp{UINT64_MAX, UINT64_MAX, 0, 0, next};
    map.labels[p0] = next;
    stack.push_back(static_cast<uint32_t>(p0));
    while (!stack.empty()) {
      const uint32_t p = stack.back();
      stack.pop_back();
      const uint64_t x = p % w, y = p / w;
      comp.x0 = std::min(comp.x0, x);
      comp.y0 = std::min(comp.y0, y);
      comp.x1 = std::max(comp.x1, x + 1);
      comp.y1 = std::max(comp.y1, y + 1);
      auto visit = [&](uint64_t q) {
        if (map.labels[q] == 0 && map.weights[q] != 0) {
          map.labels[q] = next;
          stack.push_back(static_cast<uint32_t>(q));
        }
      };
      if (x > 0) visit(p - 1);
      if (x + 1 < w) visit(p + 1);
      if (y > 0) visit(p - w);
      if (y + 1 < h) visit(p + w);
    }
    map.components.push_back(comp);
    ++next;
  }
  return out;
}

}  // namespace dust
