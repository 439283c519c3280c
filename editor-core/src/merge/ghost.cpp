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

namespace {

// A band's blurred channels for one photo: rows [y0, y1) of the blur of the photo's exposure-normalised channels on
// the reference grid, the same sums over the border-repeated rows as a blur of the whole photo. `raw` and `rows`
// hold the band's rows with their halo; `clipped` gets the band's near-clipping flags.
void band_channels(const HdrFrame& f, Offset o, float gain, uint64_t w, uint64_t h, uint64_t y0, uint64_t y1,
                   uint64_t r, std::array<float*, 3> out, float* raw, float* rows, uint8_t* clipped) {
  const uint64_t a = y0 > r ? y0 - r : 0, b = std::min(h, y1 + r + 1);  // halo rows [a, b)
  const float n = float(2 * r + 1);
  const int64_t ir = int64_t(r);
  for (int c = 0; c < 3; ++c) {
    pool::parallel_for(b - a, [&](size_t k) {
      const uint64_t y = a + k;
      float* in = raw + k * w;
      const int64_t sy = int64_t(y) + o.dy;
      const Rgb* src = f.pixels.data() + clamp_index(sy, h) * w;
      for (uint64_t x = 0; x < w; ++x) in[x] = src[clamp_index(int64_t(x) + o.dx, w)][c] / gain;
      if (c == 0 && y >= y0 && y < y1) {
        uint8_t* cl = clipped + (y - y0) * w;
        for (uint64_t x = 0; x < w; ++x) {
          const int64_t sx = int64_t(x) + o.dx;
          const Rgb& v = src[clamp_index(sx, w)];
          const bool outside = sx < 0 || sy < 0 || sx >= int64_t(w) || sy >= int64_t(h);
          cl[x] = outside || std::max({v[0], v[1], v[2]}) >= NEAR_CLIP;
        }
      }
      float* row = rows + k * w;
      float sum = 0;
      for (int64_t j = -ir; j <= ir; ++j) sum += in[clamp_index(j, w)];
      for (uint64_t x = 0; x < w; ++x) {
        row[x] = sum / n;
        sum += in[clamp_index(int64_t(x) + ir + 1, w)] - in[clamp_index(int64_t(x) - ir, w)];
      }
    });
    // Columns in bands side by side, as the whole blur walks them; row y of the photo is row y - a here.
    constexpr uint64_t STRIP = 64;
    float* dst = out[c];
    pool::parallel_for((w + STRIP - 1) / STRIP, [&](size_t s) {
      const uint64_t x0 = s * STRIP, x1 = std::min(w, x0 + STRIP);
      float sum[STRIP] = {};
      const auto at = [&](int64_t y) { return rows + (clamp_index(y, h) - a) * w; };
      for (int64_t k = -ir; k <= ir; ++k) {
        const float* row = at(int64_t(y0) + k);
        for (uint64_t x = x0; x < x1; ++x) sum[x - x0] += row[x];
      }
      for (uint64_t y = y0; y < y1; ++y) {
        float* o2 = dst + (y - y0) * w;
        for (uint64_t x = x0; x < x1; ++x) o2[x] = sum[x - x0] / n;
        if (y + 1 == y1) break;
        const float* add = at(int64_t(y) + ir + 1);
        const float* sub = at(int64_t(y) - ir);
        for (uint64_t x = x0; x < x1; ++x) sum[x - x0] += add[x] - sub[x];
      }
    });
  }
}

}  // namespace

namespace {

// Rows of blurred channels a band of the detection holds for all photos at once: the whole photos' planes would
// be three floats a pixel per photo, the most of a large merge's memory.
uint64_t band_rows(uint64_t n, uint64_t w, uint64_t h, uint64_t bytes) {
  return std::min(h, std::max<uint64_t>(64, bytes / (std::max<uint64_t>(n, 1) * std::max<uint64_t>(w, 1) * 13)));
}

}  // namespace

uint64_t ghost_memory(uint64_t n, uint64_t w, uint64_t h, uint64_t band_bytes) {
  const long double px = static_cast<long double>(w) * static_cast<long double>(h);
  const long double band = static_cast<long double>(band_rows(n, w, h, band_bytes)) * static_cast<long double>(w);
  // Bands: three channels and the clipping flags per photo, the base positions, two halo planes.
  const long double halo = static_cast<long double>(2 * ghost_blur_radius(w, h) + 1) * static_cast<long double>(w);
  long double bytes = band * (13.0L * static_cast<long double>(n) + 2.0L) + 2.0L * 4.0L * (band + halo);
  // Found bits and masks per photo; the detected, grown and scratch planes of the one being feathered.
  bytes += px * (static_cast<long double>(n) * (0.125L + 4.0L) + 12.0L);
  return bytes >= 1.8e19L ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

std::vector<GhostMask> ghost_masks(std::span<const HdrFrame> frames, std::span<const Offset> offsets,
                                   std::span<const float> g, GhostLevel level, uint64_t band_bytes) {
  const size_t n = frames.size();
  std::vector<GhostMask> masks(n);
  if (level == GhostLevel::Off || n == 0) return masks;
  const float threshold = ghost_threshold(level);
  const uint64_t w = frames[0].width, h = frames[0].height;
  if (w == 0 || h == 0) return masks;
  const uint64_t r1 = ghost_blur_radius(w, h), r2 = ghost_grow_radius(w, h);

  std::vector<uint64_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return total_less(g[b], g[a]); });

  // The detection runs in bands of rows: per photo three blurred channel maps on the common scale and the
  // near-clipping flags, for the band only; what it finds is kept as one bit a pixel per photo.
  const uint64_t band = band_rows(n, w, h, band_bytes);
  const uint64_t halo = std::min(h, band + 2 * r1 + 1);
  std::vector<float> channels(n * 3 * band * w);
  std::vector<uint8_t> clipped(n * band * w);
  std::vector<float> raw(halo * w), rows(halo * w);
  const uint64_t words = (w * h + 63) / 64;
  std::vector<std::vector<uint64_t>> found(n, std::vector<uint64_t>(words, 0));
  std::vector<uint8_t> any(n, 0);
  std::vector<uint16_t> base(band * w);  // photo positions in 16 bits: more than 256 photos keep their base
  for (uint64_t y0 = 0; y0 < h; y0 += band) {
    const uint64_t y1 = std::min(h, y0 + band), m = (y1 - y0) * w;
    const auto plane = [&](size_t i, int c) { return channels.data() + (i * 3 + size_t(c)) * band * w; };
    for (size_t i = 0; i < n; ++i)
      band_channels(frames[i], offsets[i], g[i], w, h, y0, y1, r1, {plane(i, 0), plane(i, 1), plane(i, 2)},
                    raw.data(), rows.data(), clipped.data() + i * band * w);
    pool::parallel_for_chunks(m, 16384, [&](size_t b, size_t e) {
      for (size_t p = b; p < e; ++p) {
        uint64_t pick = order.back();
        for (uint64_t i : order)
          if (!clipped[i * band * w + p]) {
            pick = i;
            break;
          }
        base[p] = uint16_t(pick);
      }
    });
    for (size_t i = 0; i < n; ++i) {
      // Chunks of whole 64-pixel words of the photo, so that no two threads write one word.
      const uint64_t first = y0 * w;
      std::atomic<bool> moved{false};
      pool::parallel_for_chunks(m, 16384, [&](size_t b, size_t e) {
        const auto word_start = [&](size_t q) {
          return q == 0 ? q : std::min<size_t>(m, ((first + q + 63) / 64) * 64 - first);
        };
        const size_t pb = word_start(b), pe = word_start(e);
        bool hit = false;
        for (size_t p = pb; p < pe; ++p) {
          const uint64_t bp = base[p];
          if (bp == i || clipped[i * band * w + p]) continue;
          const float eps = 0.006f / std::min(g[i], g[bp]);
          float d = 0;
          for (int c = 0; c < 3; ++c)
            d = std::max(d, std::abs(std::log2((std::max(plane(i, c)[p], 0.0f) + eps) /
                                               (std::max(plane(bp, c)[p], 0.0f) + eps))));
          if (d > threshold) {
            found[i][(first + p) / 64] |= uint64_t(1) << ((first + p) % 64);
            hit = true;
          }
        }
        if (hit) moved.store(true, std::memory_order_relaxed);
      });
      if (moved.load()) any[i] = 1;
    }
  }
  channels = {};
  clipped = {};
  raw = {};
  rows = {};

  std::vector<float> detected, scratch;
  for (size_t i = 0; i < n; ++i) {
    if (!any[i]) {
      found[i] = {};
      continue;
    }
    detected.resize(w * h);
    scratch.resize(w * h);
    const std::vector<uint64_t>& bits = found[i];
    pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
      for (size_t p = b; p < e; ++p) detected[p] = (bits[p / 64] >> (p % 64)) & 1 ? 1.0f : 0.0f;
    });
    found[i] = {};
    const std::vector<float> grown = dilate_mask(detected, w, h, r2);
    masks[i].emplace(w * h);
    box_blur_into(grown, w, h, r2, scratch.data(), masks[i]->data());
  }
  return masks;
}

}  // namespace merge
