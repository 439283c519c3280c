/*
 * Recomputes a selection's alpha along its edge by matting against the picture, optionally with
 * the background's tint removed from the edge colours. refine_impl checks the input, derives a
 * working rectangle from the edge bits and strokes, and walks it in square cores, one after
 * another with the parallelism inside. A core near an edge or stroke goes to work_block with a
 * halo around it, and only the core is written back; other cores keep their coverage and colours.
 * Inside a block all arrays are row-major and share the index k.
 */
#include "selection/refine_edge.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "filters/boxmean.h"
#include "filters/filters.h"
#include "raster/pool.h"
#include "base/huge_pages.h"
#include "selection/matting_buffer.h"
#include "selection/matting_planes.h"
#include "selection/matting_solve.h"
#include "selection/push_pull.h"
#include "selection/refine_band.h"

namespace {

constexpr uint64_t CORE = 1024;

// A float turned into an unsigned integer saturates at 0 (negative or NaN) and at the largest value.
uint64_t to_u64(float v) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0.
  if (!(v > 0.0f)) return 0;
  // The literal rounds to 2^64 as a float. Converting a value that large would be undefined, so it
  // is caught before the cast.
  if (v >= 18446744073709551615.0f) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}
uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t sat_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

RgbF32 straight_rgb(const RgbaF32& p) { return {p.r, p.g, p.b}; }
RgbF32 straight_rgb(const Rgba16& p) { return {p.r / 65535.0f, p.g / 65535.0f, p.b / 65535.0f}; }
float alpha_of(const RgbaF32& p) { return p.a; }
float alpha_of(const Rgba16& p) { return p.a / 65535.0f; }

// f(k) for every k of [0, n), in parallel chunks; each call writes only entry k of its outputs.
template <class F>
void each(size_t n, F&& f) {
  pool::parallel_for_chunks(n, 8192, [&](size_t b, size_t e) {
    for (size_t k = b; k < e; ++k) f(k);
  });
}

// Calls f(k, sample) for every pixel of rows [y0, y1) x columns [x0, x1), k counting row-major, rows in
// parallel, reading each tile's row run in place.
template <class T, class F>
void for_block(const Raster<T>& r, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, F&& f) {
  const uint64_t bw = x1 - x0;
  pool::parallel_for(static_cast<size_t>(y1 - y0), [&](size_t j) {
    const uint64_t y = y0 + j;
    const uint64_t ty = y >> TILE_SHIFT;
    const size_t row = static_cast<size_t>((y & TILE_MASK) << TILE_SHIFT);
    uint64_t x = x0;
    while (x < x1) {
      const uint64_t tx = x >> TILE_SHIFT;
      // The run stops at the tile's end or at x1, so the tile is looked up once per run and not
      // once per pixel.
      const uint64_t end = std::min(x1, (tx + 1) << TILE_SHIFT);
      const T* src = r.tiles[static_cast<size_t>(ty * r.tiles_x + tx)].data() + row;
      for (; x < end; ++x) f(static_cast<size_t>(j * bw + (x - x0)), src[x & TILE_MASK]);
    }
  });
}

// One non-finite coordinate would spoil the working rectangle, so such a stroke is dropped whole
// while the others still count.
bool usable(const RefineStroke& s) {
  if (s.points.empty() || !std::isfinite(s.radius)) return false;
  for (const RefinePoint& p : s.points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// What stays the same for all blocks of a pass. set and strokes refer to locals of refine_impl, so
// a Pass must not outlive that call.
struct Pass {
  uint64_t W = 0, H = 0;
  float r = 0, s = 0;
  const RefineSettings* set = nullptr;
  std::span<const RefineStroke> strokes;
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Both arrays span the whole block, halo included; the caller picks out the core.
struct BlockOut {
  MattingVec<float> alpha;
  MattingVec<RgbF32> colours;  // empty without decontamination
};

// Gives none when the block has no band pixel, and the caller then falls back to the original
// coverage and colours.
template <class Px>
std::optional<BlockOut> work_block(const Pass& P, const Raster<Px>& pic, const RasterU16& cov, uint64_t ox0,
                                   uint64_t oy0, uint64_t ox1, uint64_t oy1) {
  const RefineSettings& S = *P.set;
  const float r = P.r, s = P.s;
  const size_t bw = static_cast<size_t>(ox1 - ox0), bh = static_cast<size_t>(oy1 - oy0), n = bw * bh;
  // 5.1 to 5.2: coverage, premultiplied colour, sides.
  // Buffers start uninitialised; each is written whole by the loop that makes it.
  MattingVec<float> cov_k(n);
  for_block(cov, ox0, oy0, ox1, oy1, [&](size_t k, uint16_t v) { cov_k[k] = v / 65535.0f; });
  MattingVec<RgbF32> I(n);
  for_block(pic, ox0, oy0, ox1, oy1, [&](size_t k, const Px& p) {
    RgbF32 c = straight_rgb(p);
    float a = alpha_of(p);
    // Colour is weighted by the picture's alpha, so transparent pixels add no hidden colour to the
    // estimates or the solve.
    I[k] = {c.r * a, c.g * a, c.b * a};
  });
  MattingVec<uint8_t> inside(n), outside(n);
  each(n, [&](size_t k) {
    inside[k] = cov_k[k] >= 0.5f ? 1 : 0;
    outside[k] = 1 - inside[k];
  });
  // 5.3: distance to the nearest pixel on the other side of 0.5.
  MattingVec<float> d = distance_plane(outside, bw, bh);
  {
    // The inner scope frees this second distance plane before the next buffers are allocated.
    const MattingVec<float> to_inside = distance_plane(inside, bw, bh);
    fill_unflagged_par(d, inside, to_inside);
  }
  outside = {};
  // 5.4 to 5.6: strokes, labels, band.
  MattingVec<float> v(n);
  each(n, [&](size_t k) { v[k] = 0.0f; });
  paint_refine_strokes(P.strokes, {ox0, oy0, ox1, oy1}, v);
  MattingVec<uint8_t> label(n), band(n);
  each(n, [&](size_t k) {
    // Label 0 is outside, 1 inside and 2 undecided. A negative stroke value returns the pixel to
    // its own side even close to the edge, a positive one makes it undecided at any distance, and
    // unpainted pixels are undecided up to distance r.
    const uint8_t l = v[k] < 0.0f ? inside[k] : v[k] > 0.0f ? 2 : (d[k] <= r ? 2 : inside[k]);
    label[k] = l;
    band[k] = l == 2 ? 1 : 0;
  });
  if (std::find(band.begin(), band.end(), uint8_t{1}) == band.end()) return std::nullopt;
  // 5.7 to 5.8: class colours and the prior.
  LabelColours F = estimate_label_colours(label, I, bw, bh, 1);
  LabelColours B = estimate_label_colours(label, I, bw, bh, 0);
  const bool both = F.found && B.found;
  auto prior_at = [&](size_t k) {
    if (label[k] == 0) return 0.0f;
    if (label[k] == 1) return 1.0f;
    // A ramp across the edge: with r = 20 and d = 5, t is 0.25, so the prior is 0.625 on the
    // inside and 0.375 on the outside.
    const float t = std::min(d[k] / r, 1.0f);
    const float ramp = inside[k] ? 0.5f + 0.5f * t : 0.5f - 0.5f * t;
    if (!both) return ramp;
    const RgbF32 f = F.colours[k], b = B.colours[k], i = I[k];
    const float Dr = f.r - b.r, Dg = f.g - b.g, Db = f.b - b.b;
    const float c = Dr * Dr + Dg * Dg + Db * Db;
    // c is the squared distance between the two class colours. The colour estimate counts fully
    // from 0.02 on; at c = 0.005, w is 0.25 and the ramp keeps three quarters of the say.
    const float w = std::min(c / 0.02f, 1.0f);
    // The pixel's position along the line from background colour b (0) to foreground colour f (1).
    // The small addend avoids dividing by zero when both colours are equal.
    const float a = std::clamp(((i.r - b.r) * Dr + (i.g - b.g) * Dg + (i.b - b.b) * Db) / (c + 0.000001f), 0.0f, 1.0f);
    return ramp * (1.0f - w) + a * w;
  };
  MattingVec<float> prior(n);
  each(n, [&](size_t k) { prior[k] = prior_at(k); });
  // The colours are read again only for decontamination, so without it they are released before
  // the solve. The prior must be complete by now.
  if (S.amount <= 0.0f) F = {}, B = {};
  // 5.10: smart radius narrows the band where the strip along the edge agrees with the selection.
  if (S.smart != 0 && r > 2.5f * s) {
    const float strip = std::max(1.0f, 3.0f * s);
    MattingVec<float> core(n), disagree(n);
    each(n, [&](size_t k) {
      // core marks band pixels in a thin strip along the edge; disagree marks those of them where
      // prior and selection differ by more than half.
      core[k] = band[k] == 1 && d[k] <= strip ? 1.0f : 0.0f;
      disagree[k] = core[k] > 0.0f && std::fabs(prior[k] - cov_k[k]) > 0.5f ? 1.0f : 0.0f;
    });
    const uint64_t tr = to_u64(std::trunc(r));
    const size_t kb = static_cast<size_t>(tr >= 3 ? tr : 2);
    const std::vector<float> A = box_mean_f32(disagree, bw, bh, kb);
    const std::vector<float> C = box_mean_f32(core, bw, bh, kb);
    each(n, [&](size_t k) {
      if (band[k] != 1 || v[k] > 0.0f) return;
      // Both means use the same window, so A / C is the share of nearby strip pixels that
      // disagree, less a tolerance of 5 percent. Where no strip is in reach the result is negative
      // and the band becomes narrowest.
      const float ratio = C[k] > 0.0001f ? A[k] / C[k] - 0.05f : -0.05f;
      const float u = std::clamp(ratio / 0.2f, 0.0f, 1.0f);
      // With 15 percent disagreeing, the ratio is 0.10, u is 0.5 and the half-width is 0.56 r, or
      // 22.4 for r = 40. From 25 percent the full radius remains; pixels under a positive stroke
      // were skipped above and stay in the band.
      const float hw = std::max(r * (0.12f + 0.88f * u), 2.0f * s);
      if (d[k] > hw) band[k] = 0;
    });
  }
  // 5.11 to 5.12: solve, then clamp in the band and the selection's own coverage elsewhere.
  auto q = matting_solve(I, prior, band, bw, bh, static_cast<size_t>(refine_solve_radius(r, s)));
  if (!q.ok()) return std::nullopt;  // cannot happen: every buffer holds bw x bh entries
  MattingVec<float> alpha = std::move(*q);
  prior = {};
  // This comes before the filters below, so that they blend the band with the selection's coverage
  // and not with solver values from outside it.
  alpha_in_band_par(alpha, band, cov_k);
  // 5.13 to 5.16.
  if (S.smooth > 0.0f) {
    gaussian_blur_plane(alpha, bw, bh, 4.0f * S.smooth * s);
    // The blur rounds off the outline and the gain steepens the softened ramp again around 0.5. At
    // smooth = 0.5 the gain is 2.5, so 0.6 becomes 0.75.
    const float gain = 1.0f + 3.0f * S.smooth;
    each(n, [&](size_t k) { alpha[k] = std::clamp((alpha[k] - 0.5f) * gain + 0.5f, 0.0f, 1.0f); });
  }
  if (S.feather > 0.0f) gaussian_blur_plane(alpha, bw, bh, S.feather);
  if (S.contrast > 0.0f) {
    // The cap keeps the divisor at 0.01 or more even at full contrast. A contrast of 0.5 halves
    // the ramp's width: 0.6 becomes 0.7.
    const float div = 1.0f - std::min(S.contrast, 0.99f);
    each(n, [&](size_t k) { alpha[k] = std::clamp((alpha[k] - 0.5f) / div + 0.5f, 0.0f, 1.0f); });
  }
  if (S.shift != 0.0f) {
    // The filter size follows the radius: r = 20 with a shift of -0.5 gives 5. The sign only picks
    // the filter's mode, and a small shift can round to 0.
    const uint64_t ks = to_u64(std::round(r * std::fabs(S.shift) * 0.5f));
    min_max_filter(alpha, bw, bh, static_cast<size_t>(std::min<uint64_t>(ks, SIZE_MAX)), S.shift > 0.0f);
  }
  BlockOut out;
  // 5.17: decontamination, only where both colour classes were found: unmixing against the empty fill's
  // invented grey would tint the edge.
  if (S.amount > 0.0f) {
    const float amt = std::min(S.amount, 1.0f);
    out.colours.resize(n);
    for_block(pic, ox0, oy0, ox1, oy1, [&](size_t k, const Px& p) {
      RgbF32 c = straight_rgb(p);
      const float a = alpha[k];
      // Fully clear and nearly opaque pixels keep the picture's colour, as do those outside the
      // band. a is the final alpha, which is why this runs after all the filters.
      if (both && a > 0.0f && a < 0.999f && band[k] == 1) {
        const float m = std::max(a, 0.001f);
        // Unmixing divides by alpha and is unreliable where alpha is small. Up to 0.15 the
        // estimated foreground colour is used alone, from 0.65 the unmixed one alone, and at 0.4
        // half of each.
        const float t = std::clamp(2.0f * (a - 0.15f), 0.0f, 1.0f);
        const RgbF32 f = F.colours[k], b = B.colours[k], i = I[k];
        // Solves i = a f + (1 - a) b for f. With a = 0.5, i = 0.6 and b = 0.4 this gives (0.6 -
        // 0.2) / 0.5 = 0.8.
        auto unmix = [&](float ic, float bc) { return std::clamp((ic - (1.0f - a) * bc) / m, 0.0f, 1.0f); };
        const RgbF32 e{unmix(i.r, b.r), unmix(i.g, b.g), unmix(i.b, b.b)};
        const RgbF32 target{(1.0f - t) * f.r + t * e.r, (1.0f - t) * f.g + t * e.g, (1.0f - t) * f.b + t * e.b};
        c = {c.r + amt * (target.r - c.r), c.g + amt * (target.g - c.g), c.b + amt * (target.b - c.b)};
      }
      out.colours[k] = c;
    });
  }
  out.alpha = std::move(alpha);
  return out;
}

// Settings held to the dialog's ranges: a hand-edited preference beyond them would ask for windows and blurs
// far wider than any picture (and sizes that overflow), never for a different edge.
RefineSettings held(const RefineSettings& in) {
  RefineSettings s = in;
  // Only the upper end is held here; refine_impl raises the radius to at least 0.5, so that
  // dividing by r is defined, and limits the scale itself.
  s.radius = std::min(s.radius, REFINE_MAX_RADIUS);
  s.smooth = std::clamp(s.smooth, 0.0f, 1.0f);
  s.feather = std::clamp(s.feather, 0.0f, REFINE_MAX_FEATHER);
  s.contrast = std::clamp(s.contrast, 0.0f, 1.0f);
  s.shift = std::clamp(s.shift, -1.0f, 1.0f);
  s.amount = std::clamp(s.amount, 0.0f, 1.0f);
  return s;
}

template <class Px>
std::optional<RefineResult> refine_impl(const Raster<Px>& pic, const RasterU16& cov,
                                        std::span<const RefineStroke> all_strokes, const RefineSettings& given) {
  // 1: checks.
  if (!pic.same_size(cov) || pic.width == 0 || pic.height == 0) return std::nullopt;
  // This has to precede held, because std::clamp passes a NaN through.
  for (float f : {given.radius, given.smooth, given.feather, given.contrast, given.shift, given.amount, given.scale})
    if (!std::isfinite(f)) return std::nullopt;
  const RefineSettings S = held(given);
  std::vector<RefineStroke> strokes;
  for (const RefineStroke& st : all_strokes)
    if (usable(st)) strokes.push_back(st);
  Pass P;
  P.W = pic.width;
  P.H = pic.height;
  P.r = std::max(S.radius, 0.5f);
  P.s = std::min(std::max(S.scale, 0.01f), 1.0f);
  P.set = &S;
  // The span points into the vector, which must not grow from here on.
  P.strokes = strokes;
  const float r = P.r, s = P.s;
  // 2 and 3: edge grid and working region.
  const BandBits edge = BandBits::from_coverage(cov);
  std::optional<std::array<float, 4>> box;
  if (auto b = edge.bounds())
    box = std::array<float, 4>{float(b->x0) - r, float(b->y0) - r, float(b->x1) + r, float(b->y1) + r};
  for (const RefineStroke& st : strokes)
    for (const RefinePoint& p : st.points) {
      const float sr = st.radius;
      // With no edge pixel in the plane, the first stroke point starts the box, so strokes alone
      // can give the pass something to do.
      if (!box) box = std::array<float, 4>{p.x - sr, p.y - sr, p.x + sr, p.y + sr};
      auto& bx = *box;
      bx[0] = std::min(bx[0], p.x - sr);
      bx[1] = std::min(bx[1], p.y - sr);
      bx[2] = std::max(bx[2], p.x + sr);
      bx[3] = std::max(bx[3], p.y + sr);
    }
  if (!box) return std::nullopt;
  // Room for the filters around the edge: r = 20, feather = 2 and s = 1 give 40 + 6 + 16 = 62
  // pixels. refine_margin computes the same sum, so the two must change together.
  const float Mf = std::ceil(2.0f * r + 3.0f * S.feather + 16.0f * s);
  RefineResult res;
  // A box reaching past the left or top border goes negative here and saturates to 0, while the
  // far sides are limited by the picture's size.
  res.x0 = to_u64(std::floor((*box)[0] - Mf));
  res.y0 = to_u64(std::floor((*box)[1] - Mf));
  res.x1 = std::min(P.W, to_u64(std::ceil((*box)[2] + Mf)));
  res.y1 = std::min(P.H, to_u64(std::ceil((*box)[3] + Mf)));
  if (res.x1 <= res.x0 || res.y1 <= res.y0) return std::nullopt;
  P.x0 = res.x0, P.y0 = res.y0, P.x1 = res.x1, P.y1 = res.y1;
  const uint64_t rw = res.x1 - res.x0, rh = res.y1 - res.y0;
  res.alpha.assign(static_cast<size_t>(rw * rh), 0.0f);
  if (S.amount > 0.0f) res.colours.emplace(static_cast<size_t>(rw * rh));
  // 4: blocks, one after another.
  const uint64_t R = sat_add(to_u64(std::ceil(r)), 1);
  const float Rf = float(R);
  uint64_t stroke_reach = 0;
  for (const RefineStroke& st : strokes) stroke_reach = std::max(stroke_reach, to_u64(std::ceil(2.0f * st.radius)));
  // The margin plus twice the largest stroke radius, so that pixels at a core's border are
  // computed with their surroundings present.
  const uint64_t halo = sat_add(to_u64(Mf), stroke_reach);
  // Cores start at the region's corner, not at multiples of 1024: columns 100 to 2500 split at
  // 1124 and 2148.
  for (uint64_t cy0 = res.y0; cy0 < res.y1; cy0 += CORE) {
    const uint64_t cy1 = std::min(res.y1, cy0 + CORE);
    for (uint64_t cx0 = res.x0; cx0 < res.x1; cx0 += CORE) {
      const uint64_t cx1 = std::min(res.x1, cx0 + CORE);
      // The core is widened by the radius rounded up plus one, because an edge pixel outside it
      // can still put pixels inside it into the band.
      bool work = edge.any_in_rect({std::max(res.x0, sat_sub(cx0, R)), std::max(res.y0, sat_sub(cy0, R)),
                                    std::min(res.x1, sat_add(cx1, R)), std::min(res.y1, sat_add(cy1, R))});
      for (size_t i = 0; i < strokes.size() && !work; ++i) {
        // Tests a square around each stroke point, which may accept a core the stroke misses. That
        // only costs time, since work_block gives none if its band is empty.
        const float reach = strokes[i].radius + Rf;
        for (const RefinePoint& p : strokes[i].points)
          if (float(cx0) <= p.x + reach && p.x - reach < float(cx1) && float(cy0) <= p.y + reach &&
              p.y - reach < float(cy1)) {
            work = true;
            break;
          }
      }
      std::optional<BlockOut> blk;
      uint64_t ox0 = 0, oy0 = 0, bw = 0;
      if (work) {
        // The halo is cut at the working region, so blocks on its rim have less surrounding than
        // inner ones.
        ox0 = std::max(res.x0, sat_sub(cx0, halo));
        oy0 = std::max(res.y0, sat_sub(cy0, halo));
        const uint64_t ox1 = std::min(res.x1, sat_add(cx1, halo)), oy1 = std::min(res.y1, sat_add(cy1, halo));
        bw = ox1 - ox0;
        blk = work_block(P, pic, cov, ox0, oy0, ox1, oy1);
      }
      // 6: write back the core's rows.
      pool::parallel_for(static_cast<size_t>(cy1 - cy0), [&](size_t j) {
        const uint64_t y = cy0 + j;
        float* arow = res.alpha.data() + (y - res.y0) * rw;
        RgbF32* crow = res.colours ? res.colours->data() + (y - res.y0) * rw : nullptr;
        for (uint64_t x = cx0; x < cx1; ++x) {
          // blk is empty both when the core was skipped and when its band turned out empty; either
          // way the original values are copied.
          if (blk) {
            const size_t k = static_cast<size_t>((y - oy0) * bw + (x - ox0));
            arow[x - res.x0] = blk->alpha[k];
            if (crow) crow[x - res.x0] = blk->colours[k];
          } else {
            arow[x - res.x0] = cov.pixel_at(x, y) / 65535.0f;
            if (crow) crow[x - res.x0] = straight_rgb(pic.pixel_at(x, y));
          }
        }
      });
    }
  }
  // The blocks' buffers were kept for the next block of the same size; none is needed after the last.
  huge_pages::trim();
  // 7: where the region stops short of the picture's edge, its outermost pixels get the coverage back.
  auto restore = [&](uint64_t x, uint64_t y) {
    // The rim then meets the untouched coverage outside the region without a step. Sides lying on
    // the picture's border are left alone, as nothing adjoins them.
    res.alpha[static_cast<size_t>((y - res.y0) * rw + (x - res.x0))] = cov.pixel_at(x, y) / 65535.0f;
  };
  if (res.y0 > 0)
    for (uint64_t x = res.x0; x < res.x1; ++x) restore(x, res.y0);
  if (res.y1 < P.H)
    for (uint64_t x = res.x0; x < res.x1; ++x) restore(x, res.y1 - 1);
  if (res.x0 > 0)
    for (uint64_t y = res.y0; y < res.y1; ++y) restore(res.x0, y);
  if (res.x1 < P.W)
    for (uint64_t y = res.y0; y < res.y1; ++y) restore(res.x1 - 1, y);
  return res;
}

}  // namespace

uint64_t refine_margin(float r, float feather, float s) { return to_u64(std::ceil(2.0f * r + 3.0f * feather + 16.0f * s)); }

uint64_t refine_solve_radius(float r, float s) {
  uint64_t n = to_u64(std::round(r / 4.0f));
  if (n == 0) return 1;
  // A quarter of the radius, at least 1 and capped according to scale: r = 40 gives 10, cut to 8
  // at s = 1 and to 2 at s = 0.25.
  return std::min(n, std::max<uint64_t>(1, to_u64(std::round(8.0f * s))));
}

std::optional<RefineResult> refine_edge_matting(const RasterRgbaF32& picture, const RasterU16& coverage,
                                                std::span<const RefineStroke> strokes, const RefineSettings& settings) {
  return refine_impl(picture, coverage, strokes, settings);
}

std::optional<RefineResult> refine_edge_matting(const RasterRgba16& picture, const RasterU16& coverage,
                                                std::span<const RefineStroke> strokes, const RefineSettings& settings) {
  return refine_impl(picture, coverage, strokes, settings);
}
