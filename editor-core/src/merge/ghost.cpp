#include "merge/ghost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>

#include "merge/total_order.h"
#include "raster/pool.h"

namespace merge {

namespace {

constexpr float NEAR_CLIP = 0.8f;

uint64_t radius(float fraction, uint64_t w, uint64_t h) {
  const float r = std::round(fraction * float(std::max(w, h)));  // half away from zero
  return std::max<uint64_t>(2, uint64_t(r));
}

uint64_t clamp_index(int64_t i, uint64_t n) { return uint64_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1)); }

}  // namespace

float ghost_threshold(GhostLevel level) {
  switch (level) {
    case GhostLevel::Off: return 0.0f;
    case GhostLevel::Low: return 0.6f;
    case GhostLevel::Medium: return 0.35f;
    case GhostLevel::High: return 0.2f;
  }
  return 0.0f;
}

uint64_t ghost_blur_radius(uint64_t w, uint64_t h) { return radius(0.0015f, w, h); }
uint64_t ghost_grow_radius(uint64_t w, uint64_t h) { return radius(0.004f, w, h); }

namespace {

// The blur into `out` through `rows`, both w * h and given by the caller: reused buffers spare the page faults of
// fresh ones, which cost more than the blur itself on large photos.
void box_blur_into(std::span<const float> map, uint64_t w, uint64_t h, uint64_t r, float* rows, float* out) {
  const float n = float(2 * r + 1);
  const int64_t ir = int64_t(r);
  pool::parallel_for(h, [&](size_t y) {
    const float* in = map.data() + y * w;
    float sum = 0;
    for (int64_t k = -ir; k <= ir; ++k) sum += in[clamp_index(k, w)];
    for (uint64_t x = 0; x < w; ++x) {
      rows[y * w + x] = sum / n;
      sum += in[clamp_index(int64_t(x) + ir + 1, w)] - in[clamp_index(int64_t(x) - ir, w)];
    }
  });
  // Columns in bands side by side, walked row after row so that reads and writes stay in a few cache lines; each
  // column keeps its own running sum, added in the same order as a column alone.
  constexpr uint64_t BAND = 64;
  pool::parallel_for((w + BAND - 1) / BAND, [&](size_t band) {
    const uint64_t x0 = band * BAND, x1 = std::min(w, x0 + BAND);
    float sum[BAND] = {};
    for (int64_t k = -ir; k <= ir; ++k) {
      const float* row = rows + clamp_index(k, h) * w;
      for (uint64_t x = x0; x < x1; ++x) sum[x - x0] += row[x];
    }
    for (uint64_t y = 0; y < h; ++y) {
      const float* add = rows + clamp_index(int64_t(y) + ir + 1, h) * w;
      const float* sub = rows + clamp_index(int64_t(y) - ir, h) * w;
      float* o = out + y * w;
      for (uint64_t x = x0; x < x1; ++x) {
        o[x] = sum[x - x0] / n;
        sum[x - x0] += add[x] - sub[x];
      }
    }
  });
}

}  // namespace

std::vector<float> box_blur(std::span<const float> map, uint64_t w, uint64_t h, uint64_t r) {
  std::vector<float> rows(w * h), out(w * h);
  box_blur_into(map, w, h, r, rows.data(), out.data());
  return out;
}

std::vector<float> dilate_mask(std::span<const float> map, uint64_t w, uint64_t h, uint64_t r) {
  const uint64_t words = (w + 63) / 64;
  std::vector<uint64_t> across(words * h, 0);
  pool::parallel_for(h, [&](size_t y) {
    std::vector<uint32_t> count(w + 1, 0);  // set pixels before each column
    for (uint64_t x = 0; x < w; ++x) count[x + 1] = count[x] + (map[y * w + x] > 0.0f);
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t lo = x > r ? x - r : 0, hi = std::min(w - 1, x + r);
      if (count[hi + 1] != count[lo]) across[y * words + x / 64] |= uint64_t(1) << (x % 64);
    }
  });
  std::vector<float> out(w * h);
  pool::parallel_for(h, [&](size_t y) {
    const uint64_t lo = y > r ? y - r : 0, hi = std::min(h - 1, y + r);
    for (uint64_t k = 0; k < words; ++k) {
      uint64_t bits = 0;
      for (uint64_t yy = lo; yy <= hi; ++yy) bits |= across[yy * words + k];
      for (uint64_t b = 0; b < 64 && k * 64 + b < w; ++b) out[y * w + k * 64 + b] = (bits >> b) & 1 ? 1.0f : 0.0f;
    }
  });
  return out;
}

std::vector<GhostMask> ghost_masks(std::span<const HdrFrame> frames, std::span<const Offset> offsets,
                                   std::span<const float> g, GhostLevel level) {
  const size_t n = frames.size();
  std::vector<GhostMask> masks(n);
  if (level == GhostLevel::Off || n == 0) return masks;
  const float threshold = ghost_threshold(level);
  const uint64_t w = frames[0].width, h = frames[0].height;
  const uint64_t r1 = ghost_blur_radius(w, h), r2 = ghost_grow_radius(w, h);

  std::vector<uint64_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return total_less(g[b], g[a]); });

  // Per photo: three blurred channel maps on the common scale and the near-clipping map.
  // Left unfilled: the parallel passes write every value first, so the pages are first touched on all threads.
  const auto planes = [&] { return std::unique_ptr<float[]>(new float[w * h]); };
  std::vector<std::array<std::unique_ptr<float[]>, 3>> channels(n);
  std::vector<std::vector<uint8_t>> clipped(n);
  std::array<std::unique_ptr<float[]>, 3> raw;  // one photo's unblurred channels, reused for every photo
  for (auto& m : raw) m = planes();
  const auto scratch = planes();
  for (size_t i = 0; i < n; ++i) {
    const HdrFrame& f = frames[i];
    clipped[i].resize(w * h);
    pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
      for (size_t p = b; p < e; ++p) {
        const int64_t x = int64_t(p % w) + offsets[i].dx, y = int64_t(p / w) + offsets[i].dy;
        const Rgb& v = f.pixels[clamp_index(y, h) * w + clamp_index(x, w)];
        for (int c = 0; c < 3; ++c) raw[c][p] = v[c] / g[i];
        const bool outside = x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h);
        clipped[i][p] = outside || std::max({v[0], v[1], v[2]}) >= NEAR_CLIP;
      }
    });
    for (int c = 0; c < 3; ++c) {
      channels[i][c] = planes();
      box_blur_into({raw[c].get(), w * h}, w, h, r1, scratch.get(), channels[i][c].get());
    }
  }
  for (auto& m : raw) m.reset();

  // Photo positions in 16 bits, so a merge of more than 256 photos keeps the right base photo.
  std::vector<uint16_t> base(w * h);
  pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
    for (size_t p = b; p < e; ++p) {
      uint64_t pick = order.back();
      for (uint64_t i : order)
        if (!clipped[i][p]) {
          pick = i;
          break;
        }
      base[p] = uint16_t(pick);
    }
  });

  const auto detected = planes();  // every value rewritten for each photo
  for (size_t i = 0; i < n; ++i) {
    std::atomic<bool> any_detected{false};
    pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
      bool any = false;
      std::fill(detected.get() + b, detected.get() + e, 0.0f);
      for (size_t p = b; p < e; ++p) {
        const uint64_t bp = base[p];
        if (bp == i || clipped[i][p]) continue;
        const float eps = 0.006f / std::min(g[i], g[bp]);
        float d = 0;
        for (int c = 0; c < 3; ++c)
          d = std::max(d, std::abs(std::log2((std::max(channels[i][c][p], 0.0f) + eps) /
                                             (std::max(channels[bp][c][p], 0.0f) + eps))));
        if (d > threshold) {
          detected[p] = 1.0f;
          any = true;
        }
      }
      if (any) any_detected.store(true, std::memory_order_relaxed);
    });
    if (!any_detected.load()) continue;
    const std::vector<float> grown = dilate_mask({detected.get(), w * h}, w, h, r2);
    masks[i].emplace(w * h);
    box_blur_into(grown, w, h, r2, scratch.get(), masks[i]->data());
  }
  return masks;
}

}  // namespace merge
