/*
 * Fills pixels without a known colour from the known ones around them, by a pyramid. fill_level
 * averages 2 x 2 cells into a half-size level, calls itself to fill that level completely, then
 * blends the enlarged result in wherever a pixel's own weight is below 1. estimate_label_colours
 * uses this to spread the colours of one label over the whole image.
 */
#include "selection/push_pull.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "raster/pool.h"

namespace {

constexpr RgbF32 GREY{0.5f, 0.5f, 0.5f};

// Needs w and h of at least 1, which push_pull_fill ensures. Halving rounds up, so 5 goes to 3, 2
// and 1 and the recursion ends at a single pixel. If no pixel has weight, that last one is GREY
// and the grey spreads to the whole result.
MattingVec<RgbF32> fill_level(std::span<const RgbF32> colours, std::span<const float> weights, size_t w, size_t h) {
  if (w <= 1 && h <= 1) return MattingVec<RgbF32>(1, weights[0] > 0.0f ? colours[0] : GREY);
  const size_t cw = w - w / 2, ch = h - h / 2;
  // Every cell and pixel of these buffers is written below.
  MattingVec<RgbF32> cc(cw * ch);
  MattingVec<float> cwt(cw * ch);
  pool::parallel_for(ch, [&](size_t cy) {
    for (size_t cx = 0; cx < cw; ++cx) {
      float s = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
      for (size_t y = 2 * cy; y < std::min(h, 2 * cy + 2); ++y)
        for (size_t x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x) {
          float wt = weights[y * w + x];
          if (!(wt > 0.0f)) continue;
          const RgbF32& c = colours[y * w + x];
          s += wt;
          r += wt * c.r;
          g += wt * c.g;
          b += wt * c.b;
        }
      size_t k = cy * cw + cx;
      if (s > 0.0f) {
        cc[k] = {r / s, g / s, b / s};
        // The weights are summed, not averaged, and capped at 1. Two pixels of 0.3 give a cell of
        // 0.6, while a single pixel of 1 already gives a full cell that coarser levels leave
        // unchanged.
        cwt[k] = std::min(s, 1.0f);
      } else {
        cc[k] = {0.0f, 0.0f, 0.0f};
        cwt[k] = 0.0f;
      }
    }
  });
  MattingVec<RgbF32> coarse = fill_level(cc, cwt, cw, ch);
  cc = {};
  cwt = {};
  MattingVec<RgbF32> out(w * h);
  pool::parallel_for(h, [&](size_t y) {
    // Maps pixel centres to the coarse grid and clamps at its edges. y = 3 gives 3.5 * 0.5 - 0.5 =
    // 1.25, which mixes coarse rows 1 and 2 with fy = 0.25; y = 0 gives -0.25, clamped to row 0.
    float v = std::min(std::max((float(y) + 0.5f) * 0.5f - 0.5f, 0.0f), float(ch - 1));
    size_t y0 = static_cast<size_t>(std::floor(v));
    size_t y1 = std::min(ch - 1, y0 + 1);
    float fy = v - float(y0);
    for (size_t x = 0; x < w; ++x) {
      size_t k = y * w + x;
      float m = std::min(weights[k], 1.0f);
      // Fully weighted pixels keep their colour exactly, with no rounding from the blend.
      if (m >= 1.0f) {
        out[k] = colours[k];
        continue;
      }
      float u = std::min(std::max((float(x) + 0.5f) * 0.5f - 0.5f, 0.0f), float(cw - 1));
      size_t x0 = static_cast<size_t>(std::floor(u));
      size_t x1 = std::min(cw - 1, x0 + 1);
      float fx = u - float(x0);
      const RgbF32 &a = coarse[y0 * cw + x0], &b = coarse[y0 * cw + x1], &c = coarse[y1 * cw + x0],
                   &d = coarse[y1 * cw + x1];
      auto lerp2 = [&](float pa, float pb, float pc, float pd) {
        return (1.0f - fy) * ((1.0f - fx) * pa + fx * pb) + fy * ((1.0f - fx) * pc + fx * pd);
      };
      RgbF32 smp{lerp2(a.r, b.r, c.r, d.r), lerp2(a.g, b.g, c.g, d.g), lerp2(a.b, b.b, c.b, d.b)};
      // NaN or negative weights count as empty, as in the reduction.
      if (!(m > 0.0f)) {
        out[k] = smp;
        continue;
      }
      const RgbF32& own = colours[k];
      out[k] = {(1.0f - m) * smp.r + m * own.r, (1.0f - m) * smp.g + m * own.g, (1.0f - m) * smp.b + m * own.b};
    }
  });
  return out;
}

}  // namespace

MattingVec<RgbF32> push_pull_fill(std::span<const RgbF32> colours, std::span<const float> weights, size_t w,
                                   size_t h) {
  if (w == 0 || h == 0 || colours.size() < w * h || weights.size() < w * h) return {};
  return fill_level(colours, weights, w, h);
}

LabelColours estimate_label_colours(std::span<const uint8_t> labels, std::span<const RgbF32> image, size_t w,
                                    size_t h, uint8_t label) {
  const size_t n = w * h;
  if (n == 0 || labels.size() < n || image.size() < n) return {};
  MattingVec<float> weights(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) weights[i] = labels[i] == label ? 1.0f : 0.0f;
  });
  std::atomic<bool> found{false};
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      // Another chunk may already have found the label, so the rest of the scan can stop. Relaxed
      // order is enough, as the flag guards no other data.
      if (found.load(std::memory_order_relaxed)) return;
      if (weights[i] > 0.0f) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  // When the label does not occur, all weights are 0 and the colours come back as plain grey; the
  // flag tells this apart from a real estimate.
  return {push_pull_fill(image, weights, w, h), found.load()};
}
