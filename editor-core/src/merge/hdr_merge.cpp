/*
 * Lines up photos of different exposure, measures how much brighter each is than a reference, and
 * blends them into one linear image. merge_exposures drives the steps in a fixed order: exposures
 * pick the reference, offsets and gains are found in turns, then the normalised gains feed the
 * ghost masks and the weighted merge. Offsets, gains and masks are all indexed by input position,
 * and the masks and the output lie on the reference's pixel grid.
 */
#include "merge/hdr_merge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "merge/align.h"
#include "merge/ghost.h"
#include "merge/total_order.h"
#include "raster/pool.h"

namespace merge {

const char* ghost_key(GhostLevel level) {
  switch (level) {
    case GhostLevel::Off: return "merge.ghost.off";
    case GhostLevel::Low: return "merge.ghost.low";
    case GhostLevel::Medium: return "merge.ghost.medium";
    case GhostLevel::High: return "merge.ghost.high";
  }
  // Reached when level holds a number outside the enum, for instance after a cast.
  return "merge.ghost.off";
}

namespace {

// Sorts a sample of every 97th pixel, which is enough for a median and far cheaper than the whole
// frame. The frame must have at least one pixel; frame_exposures checks that first.
float median_green(const HdrFrame& f) {
  std::vector<float> g;
  for (size_t i = 0; i < f.pixels.size(); i += 97) g.push_back(f.pixels[i][1]);
  std::sort(g.begin(), g.end(), total_less);
  return g[g.size() / 2];
}

bool stopped(const MergeProgress& p) { return p.cancelled.load(std::memory_order_relaxed) != 0; }

}  // namespace

std::vector<float> frame_exposures(std::span<const HdrFrame> frames) {
  std::vector<float> e;
  e.reserve(frames.size());
  for (const HdrFrame& f : frames) e.push_back(f.exposure > 0 ? f.exposure : f.pixels.empty() ? 0.0f : median_green(f));
  return e;
}

// Sorts positions, not values, so the result indexes the input. Exposures 1, 4, 0.25 give the
// order 2, 0, 1 and so photo 0. The list must not be empty.
uint64_t reference_frame(std::span<const float> exposures) {
  std::vector<uint64_t> order(exposures.size());
  for (uint64_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return total_less(exposures[a], exposures[b]); });
  return order[order.size() / 2];
}

// Takes the median of the photo-to-reference brightness ratios over pixels both show well, which a
// few moved objects hardly shift. The reference keeps 1.
std::vector<float> measure_gains(std::span<const HdrFrame> frames, uint64_t reference, std::span<const Offset> offsets,
                                 std::span<const float> e) {
  std::vector<float> r(frames.size(), 1.0f);
  const HdrFrame& ref = frames[reference];
  const uint64_t w = ref.width, h = ref.height, n = w * h;
  // Caps the work on large photos: 24,000,000 pixels give a step of 60, so 400,000 are looked at.
  const uint64_t step = std::max<uint64_t>(1, n / 400000);
  // Dark samples are mostly noise and those near 1.0 may be clipped, so either would bend the
  // ratio. A NaN fails the comparisons and is left out too.
  auto usable = [](const Rgb& v) {
    return v[0] >= 0.03f && v[0] < 0.8f && v[1] >= 0.03f && v[1] < 0.8f && v[2] >= 0.03f && v[2] < 0.8f;
  };
  std::vector<float> ratios;
  for (uint64_t k = 0; k < frames.size(); ++k) {
    if (k == reference) continue;
    const float a = e[k] > 0 && e[reference] > 0 ? e[k] / e[reference] : 1.0f;
    ratios.clear();
    const HdrFrame& f = frames[k];
    for (uint64_t u = 0; u < n; u += step) {
      const int64_t x = int64_t(u % w) + offsets[k].dx, y = int64_t(u / w) + offsets[k].dy;
      if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h)) continue;
      const Rgb& s = f.pixels[uint64_t(y) * w + uint64_t(x)];
      const Rgb& t = ref.pixels[u];
      if (!usable(s) || !usable(t)) continue;
      ratios.push_back((s[0] + s[1] + s[2]) / (t[0] + t[1] + t[2]));
    }
    // Too few usable pixels for a trustworthy median, as with very dark or blown photos or little
    // overlap: the exposure ratio stands in.
    if (ratios.size() < 500) {
      r[k] = a;
      continue;
    }
    auto mid = ratios.begin() + ptrdiff_t(ratios.size() / 2);
    std::nth_element(ratios.begin(), mid, ratios.end(), total_less);
    const float m = *mid;
    // The median must lie within a factor of two of the exposure ratio: for a = 4 it is kept from
    // 2 up to just below 8, otherwise 4 is used. When a is exactly 1 the exposures were missing or
    // equal, and the median is taken whatever it is.
    r[k] = a == 1.0f || (a / 2 <= m && m < 2 * a) ? m : a;
  }
  return r;
}

// Centres the gains so that the smallest and the largest become reciprocals: 1, 4, 16 have mid 4
// and turn into 0.25, 1, 4. A NaN is skipped in the search but stays in its place in the result.
std::vector<float> normalise_gains(std::span<const float> raw) {
  float lo = std::numeric_limits<float>::infinity(), hi = 0;
  for (float v : raw) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const float mid = std::sqrt(lo * hi);
  std::vector<float> g;
  for (float v : raw) g.push_back(v / mid);
  return g;
}

uint64_t darkest_frame(std::span<const float> gains) {
  uint64_t d = 0;
  for (uint64_t i = 1; i < gains.size(); ++i)
    if (total_less(gains[i], gains[d])) d = i;
  return d;
}

// Dividing a sample by its photo's gain brings it to the common scale. Chunks write separate
// ranges of out, so they need no lock.
std::vector<Rgb> weighted_merge(std::span<const HdrFrame> frames, std::span<const Offset> offsets,
                                std::span<const float> g, std::span<const GhostMask> masks, uint64_t d) {
  const uint64_t w = frames[0].width, h = frames[0].height;
  std::vector<Rgb> out(w * h);
  const float clip = 1.0f / g[d];
  pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
    for (size_t p = b; p < e; ++p) {
      const int64_t x = int64_t(p % w), y = int64_t(p / w);
      float weights = 0;
      float acc[3] = {0, 0, 0};
      bool dark_covers = false;
      Rgb fallback{};
      for (size_t i = 0; i < frames.size(); ++i) {
        const int64_t fx = x + offsets[i].dx, fy = y + offsets[i].dy;
        if (fx < 0 || fy < 0 || fx >= int64_t(w) || fy >= int64_t(h)) continue;
        const Rgb& v = frames[i].pixels[uint64_t(fy) * w + uint64_t(fx)];
        const float m = std::max({v[0], v[1], v[2]});
        // Full weight up to a brightest channel of 0.80, none from 0.97, with a smooth curve
        // between: at 0.885 f is 0.5 and so is s. Using the brightest channel drops a pixel as
        // soon as one colour nears clipping.
        const float f = std::clamp((0.97f - m) / 0.17f, 0.0f, 1.0f);
        const float s = f * f * (3.0f - 2.0f * f);
        const float ghost = masks[i] ? (*masks[i])[p] : 0.0f;
        // The squared gain favours brighter photos: one of gain 4 counts 16 times as much as one
        // of gain 1. The mask is read at p, the reference's pixel, not at the shifted fx, fy.
        const float wt = g[i] * g[i] * s * (1.0f - ghost);
        // Kept whatever its weight, so that a pixel clipped or masked in every photo still gets
        // the darkest photo's colour.
        if (i == d) {
          fallback = {v[0] / g[d], v[1] / g[d], v[2] / g[d]};
          dark_covers = true;
        }
        if (wt > 0) {
          acc[0] += wt * v[0] / g[i];
          acc[1] += wt * v[1] / g[i];
          acc[2] += wt * v[2] / g[i];
          weights += wt;
        }
      }
      if (weights > 1e-6f)
        out[p] = {acc[0] / weights, acc[1] / weights, acc[2] / weights};
      else
        out[p] = dark_covers ? fallback : Rgb{clip, clip, clip};
    }
  });
  return out;
}

// The clamp keeps the value from going negative before the unsigned cast. A span of 0.4 to 0.8 at
// f = 0.3 gives 0.52, stored as 520.
void write_progress(MergeProgress& progress, float start, float end, float f) {
  const float v = std::clamp(start + (end - start) * f, 0.0f, 1.0f);
  progress.progress.store(static_cast<uint32_t>(std::lround(v * 1000.0f)), std::memory_order_relaxed);
}

MergeResult<HdrMerged> merge_exposures(std::span<const HdrFrame> frames, bool align, GhostLevel ghost,
                                       MergeProgress& progress, float start, float end) {
  if (frames.size() < 2) return fail(MergeError::of(MergeError::Kind::TooFew));
  const uint64_t w = frames[0].width, h = frames[0].height;
  // The later steps index every frame with this one w and h, so a mismatch has to stop here.
  for (const HdrFrame& f : frames)
    if (f.width != w || f.height != h || f.pixels.size() != w * h) return fail(MergeError::of(MergeError::Kind::Sizes));
  const std::vector<float> e = frame_exposures(frames);
  HdrMerged out;
  out.reference = reference_frame(e);
  write_progress(progress, start, end, 0.05f);
  out.offsets.assign(frames.size(), Offset{});
  // The search needs each photo's gain, and a gain measured on photos that are not lined up leans towards 1 where
  // fine detail falls on other detail: off by half a stop, it thresholds the photo's bitmap elsewhere than the
  // reference's and the search goes astray. So the photos are lined up first from their exposures' ratios, which
  // no shift changes, and searched again with the gains measured where that put them.
  std::vector<float> guide(frames.size(), 1.0f);
  for (uint64_t k = 0; k < frames.size(); ++k)
    if (e[k] > 0 && e[out.reference] > 0) guide[k] = e[k] / e[out.reference];
  const std::vector<float> lined_up =
      measure_gains(frames, out.reference, align_exposures(frames, out.reference, guide), e);
  // The search runs with alignment off as well: whether the photos show one scene is judged lined up, so that
  // a shift the user chose not to correct is not taken for another scene.
  std::vector<BitmapCost> scene;
  const std::vector<Offset> found = align_exposures(frames, out.reference, lined_up, &scene);
  if (align) out.offsets = found;
  if (stopped(progress)) return fail(MergeError::of(MergeError::Kind::Cancelled));
  // Photos of different scenes would merge into one of them without a word: refused.
  for (const BitmapCost& c : scene)
    if (!same_scene(c)) return fail(MergeError::of(MergeError::Kind::Scene));
  write_progress(progress, start, end, 0.3f);
  // Measured again on the offsets the merge will use, which are all zero with alignment off and
  // then differ from those found.
  out.gains = normalise_gains(measure_gains(frames, out.reference, out.offsets, e));
  write_progress(progress, start, end, 0.4f);
  const std::vector<GhostMask> masks = ghost_masks(frames, out.offsets, out.gains, ghost);
  if (stopped(progress)) return fail(MergeError::of(MergeError::Kind::Cancelled));
  write_progress(progress, start, end, 0.7f);
  const uint64_t d = darkest_frame(out.gains);
  out.pixels = weighted_merge(frames, out.offsets, out.gains, masks, d);
  write_progress(progress, start, end, 0.95f);
  out.width = w;
  out.height = h;
  // With gains 0.25, 1, 4 this is 4, the value a full-scale sample of the darkest photo has in the
  // output.
  out.clip = 1.0f / out.gains[d];
  return out;
}

}  // namespace merge
