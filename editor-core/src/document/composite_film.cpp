/*
 * Simulates a film on a toned image in two stages. film_densities needs the whole image: it undoes
 * the tone rendering to estimate scene light, exposes the film's layers, spreads light between
 * pixels, develops it to densities and sharpens their edges. film_finish then turns one pixel's
 * densities into a print with grain and mixes it with the toned colour, so it must get the
 * densities and the toned colour of the same pixel. The blurs follow the plans in film_blur, which
 * picks a method by sigma and shrinks the plane first for wide ones.
 */
#include "document/composite_film.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "color/color_constants.h"
#include "gpu/dev_constants.h"
#include "raster/pool.h"

namespace film_blur {

// The largest power of two not above s / 1.5, at most 32: s = 5 gives 2, s = 7 gives 4. Zero,
// negative and NaN sigmas give 1, meaning no reduction.
uint64_t reduction(float s) {
  const float f = s > 0.0f ? std::floor(s / 1.5f) : 0.0f;
  if (!(f >= 1.0f)) return 1;
  const uint64_t cap = static_cast<uint64_t>(std::min(f, 32.0f));
  uint64_t k = 1;
  while (k * 2 <= cap) k *= 2;
  return k;
}

// The shift replaces a division, so k must be a power of two. At least four whole cells must fit
// each way: with k = 8 a side of 32 passes and 31 does not.
bool usable(uint64_t k, uint64_t W, uint64_t H) {
  if (k <= 1) return false;
  const int shift = std::countr_zero(k);
  return (W >> shift) > 3 && (H >> shift) > 3;
}

BlurPlan plan(float s) {
  BlurPlan p;
  // The negated test also sends a NaN sigma to no blur.
  if (!(s >= 0.35f)) return p;
  if (s <= 2.0f) {
    p.kind = Plan::Kernel;
    // For s = 1 the radius is 3 and there are 7 weights.
    p.radius = static_cast<uint32_t>(std::ceil(2.5f * s));
    const int r = static_cast<int>(p.radius);
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i) {
      p.weights.push_back(std::exp(-float(i * i) / (2.0f * s * s)));
      sum += p.weights.back();
    }
    // Cutting off the tails loses some weight; dividing by the sum keeps a constant plane
    // constant.
    for (float& w : p.weights) w /= sum;
    return p;
  }
  // Three box passes whose combined variance matches s^2.
  p.kind = Plan::Box;
  // A box of radius r has variance ((2r + 1)^2 - 1) / 12, so three of them equal s^2 at this r.
  // For s = 3 it is 2.54, rounded to 3.
  const float r = std::round((std::sqrt(4.0f * s * s + 1.0f) - 1.0f) / 2.0f);  // halves away from zero
  p.radius = static_cast<uint32_t>(std::max(1.0f, r));
  return p;
}

uint64_t plan_reach(const BlurPlan& p) {
  switch (p.kind) {
    case Plan::None: return 0;
    case Plan::Kernel: return p.weights.size() / 2;
    // Each of the three passes looks one radius further.
    case Plan::Box: return 3 * uint64_t{p.radius};
  }
  return 0;
}

// Has to follow the same choices as blur(), or the reach no longer covers what the blur reads.
uint64_t reach(float s, uint64_t W, uint64_t H) {
  if (W == 0 || H == 0 || !(s >= 0.35f)) return 0;
  const uint64_t k = reduction(s);
  if (usable(k, W, H)) {
    const float kf = static_cast<float>(k);
    const float s2 = std::sqrt(std::max(s * s - kf * kf / 12.0f, 0.0f)) / kf;
    // The two extra cells leave room for the averaging and for the interpolation back. For s = 6,
    // k is 4, s2 about 1.47 and the radius 4, giving (4 + 2) * 4 = 24 pixels.
    return (plan_reach(plan(s2)) + 2) * k;
  }
  return plan_reach(plan(s));
}

}  // namespace film_blur

namespace document {

namespace {

using V3 = std::array<float, 3>;
namespace cc = color_constants;

// Fixed ends of the film's tables and of the tone model it undoes.
constexpr float DENS_LO = -7.0f, DENS_HI = 2.0f;  // log exposure of the density curves
constexpr float OUT_LO = -6.0f, OUT_HI = 6.0f;    // print exposure of a negative's output curves
constexpr float SLIDE_HI = 4.5f;                  // density range of a slide's output curves
constexpr float TONE_LO = -16.0f, TONE_HI = 4.0f;  // stops of the tone curve and its slopes
constexpr float LEVEL_LO = -20.0f;                 // lowest displayed level, in stops
constexpr float UNDO_DIRECT = 0.8f;   // local contrast below which the level is undone around the area's
constexpr float WHITE_LEAST = 0.5f;   // least factor by which the way to white is undone
constexpr float GAMUT_START = 0.9f, KNEE_EXACT = 0.4f, KNEE_TOWARDS = 0.55f;
constexpr float SHOULDER = 1.0f / 3.0f;
constexpr int UNDO_ROUNDS = 5;

// A NaN passes through unchanged, which is why table() tests for it before making an index.
inline float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
inline float sstep(float a, float b, float x) {
  const float t = clampf((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float powp(float v, float e) { return v <= 0.0f ? 0.0f : std::exp2(e * std::log2(v)); }
inline float cbrt_s(float x) {
  const float r = std::pow(std::fabs(x), 1.0f / 3.0f);
  return x < 0.0f ? -r : (x > 0.0f ? r : 0.0f);
}
inline float decode(float v) { return v <= 0.04045f ? v / 12.92f : powp((v + 0.055f) / 1.055f, 2.4f); }
// Mirrors the curve for negative values, so out-of-range colours keep their sign.
inline float linear(float v) { return v < 0.0f ? -decode(-v) : decode(v); }
inline V3 linear3(const V3& c) { return {linear(c[0]), linear(c[1]), linear(c[2])}; }
inline float max3(const V3& c) { return std::max(c[0], std::max(c[1], c[2])); }
inline V3 mat(const std::array<float, 9>& m, const V3& c) {
  return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
          m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
}
// Sum of cubes over sum of squares, so strong channels weigh most. A gray of 0.5 gives 0.5 and a
// pure (1, 0, 0) gives 1.
inline float norm_of(const V3& c0) {
  const V3 c = {std::max(c0[0], 0.0f), std::max(c0[1], 0.0f), std::max(c0[2], 0.0f)};
  const float s2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  if (s2 <= 0.0f) return 0.0f;
  return (c[0] * c[0] * c[0] + c[1] * c[1] * c[1] + c[2] * c[2] * c[2]) / s2;
}
inline float wrap360(float h) {
  // Works for negative angles too: -30 has floor -1 and becomes 330.
  const float w = h - 360.0f * std::floor(h / 360.0f);
  return w < 0.0f ? w + 360.0f : w;
}

// Linear between the n entries spread over lo..hi; a NaN position reads the first entry.
float table(const float* t, size_t n, float lo, float hi, float v) {
  float u = (v - lo) / (hi - lo);
  if (std::isnan(u)) u = 0.0f;
  const float f = clampf(u, 0.0f, 1.0f) * static_cast<float>(n - 1);
  // The cap at n - 2 keeps t[i + 1] inside the table: at the top end the fraction becomes 1 and
  // the last entry is read. The table must have at least two entries.
  const int i = std::min(static_cast<int>(std::floor(f)), static_cast<int>(n) - 2);
  return t[i] + (t[i + 1] - t[i]) * (f - static_cast<float>(i));
}
float table(const std::vector<float>& t, float lo, float hi, float v) { return table(t.data(), t.size(), lo, hi, v); }

// One film's per-pixel steps.
struct Pixel {
  // Holds references, so the film and its tables must outlive the object.
  const PreparedFilm& f;
  const Unrender& un;

  // The development's colour rendering undone (chroma knee, memory colours, chroma gain).
  V3 uncolor(const V3& t) const {
    const V3 tp = {std::max(t[0], 0.0f), std::max(t[1], 0.0f), std::max(t[2], 0.0f)};
    const V3 lms = mat(un.oklab_prophoto.rgb_to_lms, tp);
    const V3 lab = mat(cc::OKLAB_M2, {cbrt_s(lms[0]), cbrt_s(lms[1]), cbrt_s(lms[2])});
    const float L = lab[0];
    const float c2 = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    // A near gray has no usable hue, so the colour is returned as it came, negative channels
    // included.
    if (!(c2 > 1e-7f)) return t;
    const float h2 = wrap360(std::atan2(lab[2], lab[1]) * (180.0f / 3.14159265358979f));
    const Rendering& rd = un.rendering;
    const float k0 = rd.knee_start, range = rd.knee_end - k0;
    float c1 = c2;
    if (c2 > k0) {
      const float y = c2 - k0, ys = KNEE_EXACT * range;
      if (y <= ys) {
        // The inverse of a knee y = x / (1 + x / range), which grows without bound as y nears the
        // range. It is therefore used exactly only for the first 0.4 of it.
        c1 = k0 + y / (1.0f - y / range);
      } else {
        const float xs = ys / (1.0f - KNEE_EXACT);
        const float slope = 1.0f / ((1.0f - KNEE_EXACT) * (1.0f - KNEE_EXACT));
        const float room = KNEE_TOWARDS - k0 - xs;
        // Beyond that an exponential takes over with the same value and slope (1 / 0.36, about
        // 2.78) at the joint, and levels off at a chroma of KNEE_TOWARDS.
        c1 = k0 + xs + room * (1.0f - std::exp(-(y - ys) * slope / room));
      }
    }
    float l = L, c = c2, h = h2;
    // The corrections depend on the colour being sought, so the shown colour serves as a first
    // guess and is refined for a fixed number of rounds. Each round starts again from L, c1 and
    // h2, so corrections do not pile up.
    for (int it = 0; it < UNDO_ROUNDS; ++it) {
      const float w = sstep(0.0f, 0.04f, c);
      const float p = h / 10.0f;
      // The tables have an entry every 10 degrees and wrap around: a hue of 355 mixes entries 35
      // and 0 half and half.
      const int i0 = static_cast<int>(std::floor(p)) % 36;
      const int i1 = (i0 + 1) % 36;
      const float fr = p - std::floor(p);
      const V3 e0 = {rd.hue_shift[i0], rd.chroma[i0], rd.lightness[i0]};
      const V3 e1 = {rd.hue_shift[i1], rd.chroma[i1], rd.lightness[i1]};
      const V3 e = {e0[0] + (e1[0] - e0[0]) * fr, e0[1] + (e1[1] - e0[1]) * fr, e0[2] + (e1[2] - e0[2]) * fr};
      l = (L + rd.lightness_from_chroma * c2 * c2) / (1.0f + (e[2] - 1.0f) * w);
      c = c1 / (table(rd.chroma_gain.data(), rd.chroma_gain.size(), 0.0f, 1.0f, l) * (1.0f + (e[1] - 1.0f) * w));
      // Uses the chroma just found; the fade brings the shift to 0 for grays, whose hue means
      // little.
      h = wrap360(h2 - e[0] * sstep(0.0f, 0.04f, c));
    }
    const float hr = h * (3.14159265358979f / 180.0f);
    const V3 back = mat(cc::OKLAB_M2_INV, {l, c * std::cos(hr), c * std::sin(hr)});
    // Cubing undoes the cube roots taken on the way in.
    return mat(un.oklab_prophoto.lms_to_rgb, {back[0] * back[0] * back[0], back[1] * back[1] * back[1],
                                              back[2] * back[2] * back[2]});
  }

  // What the development showed, in its working space.
  V3 shown(const V3& p) const {
    V3 t = mat(f.to_prophoto, linear3(p));
    const float y = cc::LUMA[0] * t[0] + cc::LUMA[1] * t[1] + cc::LUMA[2] * t[2];
    const float fw = sstep(gpu::dev_constants::WHITE_FROM, 1.0f, y);
    // The fade towards white can't be undone where nothing of the colour is left, so the divisor
    // stops at 0.5 and the distance from y at most doubles.
    const float k = std::max(1.0f - fw * fw, WHITE_LEAST);
    for (float& v : t) v = y + (v - y) / k;
    return uncolor(t);
  }
  static float level(const V3& t) { return std::log2(std::max(norm_of(t), std::exp2(LEVEL_LO))); }

  static V3 gamut(const V3& lin) {
    // Pulls channels far below the largest one back above zero, each measured by its distance from
    // the top. With a top of 1, a channel of -0.1 has distance 1.1, u = 2 and ends near 0.011.
    const float top = max3(lin);
    if (!(top > 0.0f)) return lin;
    V3 o = lin;
    for (int i = 0; i < 3; ++i) {
      const float d = (top - lin[i]) / top;
      if (d > GAMUT_START) {
        const float u = (d - GAMUT_START) / (1.0f - GAMUT_START);
        o[i] = top * (1.0f - (GAMUT_START + (1.0f - GAMUT_START) * u / std::sqrt(1.0f + u * u)));
      }
    }
    return o;
  }

  // The scene light (linear sRGB, gray at 0.18) of a shown colour whose area sits at the level `area`.
  V3 scene(const V3& t, float area) const {
    const float n = norm_of(t);
    // Black has no ratio to scale and would divide by zero below.
    if (!(n > 0.0f)) return {0.0f, 0.0f, 0.0f};
    const float y = std::log2(std::max(n, std::exp2(LEVEL_LO)));
    // The scene stops at which the tone curve gives the area's level.
    const float b = table(un.inverse, LEVEL_LO, 0.0f, area);
    float s;
    if (table(un.slopes, TONE_LO, TONE_HI, b) >= UNDO_DIRECT)
      s = table(un.inverse, LEVEL_LO, 0.0f, y + std::max(y, 0.0f) / SHOULDER);
    else
      s = b + (y - std::log2(std::max(table(un.tone, TONE_LO, TONE_HI, b), 1e-9f))) / UNDO_DIRECT;
    // One factor for the three channels sets the norm to 2^s and keeps their ratios.
    const float k = std::exp2(clampf(s, TONE_LO, TONE_HI)) / n;
    V3 lin = mat(f.from_prophoto, {t[0] * k, t[1] * k, t[2] * k});
    for (float& v : lin) v *= f.scene_scale;
    return gamut(lin);
  }

  V3 densities(const V3& e) const {
    V3 rel;
    // Relative to mid gray: at 0.18 the logs are 0, the interlayer terms vanish and only the gray
    // exposure and the layer's offset remain. The floor keeps the logarithm finite.
    for (int l = 0; l < 3; ++l) rel[l] = film::fast_log10(std::max(e[l], 1e-7f) / 0.18f);
    V3 d;
    for (int l = 0; l < 3; ++l) {
      const auto& row = f.interlayer[l];
      const float lh = f.gray_log_exposure + (row[0] * rel[0] + row[1] * rel[1] + row[2] * rel[2]) + f.layer_offsets[l];
      d[l] = table(f.densities[l], DENS_LO, DENS_HI, lh);
    }
    return d;
  }

  static float gauss(int32_t x, int32_t y, int32_t c) {
    // A hash of position and channel instead of a generator with state, so a pixel gets the same
    // grain in any order and on any thread. The unsigned arithmetic makes the overflow wrap.
    uint32_t h = (static_cast<uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<uint32_t>(y) * 0xD8163841u) ^
                 (static_cast<uint32_t>(c) * 0xCB1AB31Fu);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // The sum of four bytes is close to a bell curve, with mean 4 * 127.5 = 510 and standard
    // deviation 147.8. The result therefore has unit spread and stays within about 3.45 either
    // way.
    const uint32_t s = (h & 255u) + ((h >> 8) & 255u) + ((h >> 16) & 255u) + (h >> 24);
    return (static_cast<float>(s) - 510.0f) / 147.8f;
  }
  float noise(int32_t x, int32_t y, int32_t c) const {
    const float cell = f.grain_cell;
    if (cell <= 1.0f) return gauss(x, y, c);
    const float fx = static_cast<float>(x) / cell, fy = static_cast<float>(y) / cell;
    const int32_t ix = static_cast<int32_t>(std::floor(fx)), iy = static_cast<int32_t>(std::floor(fy));
    const float tx = fx - std::floor(fx), ty = fy - std::floor(fy);
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    const float w00 = (1.0f - sx) * (1.0f - sy), w10 = sx * (1.0f - sy), w01 = (1.0f - sx) * sy, w11 = sx * sy;
    const float v = w00 * gauss(ix, iy, c) + w10 * gauss(ix + 1, iy, c) + w01 * gauss(ix, iy + 1, c) +
                    w11 * gauss(ix + 1, iy + 1, c);
    // Interpolation averages the noise down between grid points; this restores unit variance. In
    // the middle of a cell the four weights are 0.25 and the divisor is 0.5.
    return v / std::sqrt(w00 * w00 + w10 * w10 + w01 * w01 + w11 * w11);
  }

  V3 finish(const V3& d, int32_t x, int32_t y, const V3& toned) const {
    const bool grain = f.grain_sigma[0] > 0.0f || f.grain_sigma[1] > 0.0f || f.grain_sigma[2] > 0.0f;
    const bool bw = f.kind == 2;
    // Channel 7 keeps the shared grain apart from that of the layers, which use 0 to 2.
    const float common = grain ? noise(x, y, 7) : 0.0f;
    // The squares add up to 1, so sharing changes how alike the layers' grain is, not its
    // strength: a share of 0.36 gives 0.6 and 0.8.
    const float ws = std::sqrt(f.grain_shared), wi = std::sqrt(std::max(1.0f - f.grain_shared, 0.0f));
    V3 o = {0.0f, 0.0f, 0.0f};
    for (int l = 0; l < (bw ? 1 : 3); ++l) {
      float dl = bw ? d[0] : d[l];
      const float dmin = f.dmin[l];
      if (grain) {
        // Grain grows with the root of the density above the base; the floor leaves a little even
        // where there is none.
        const float above = std::max(dl - dmin, 0.05f);
        const float n = wi > 0.0f ? ws * common + wi * noise(x, y, l) : common;
        dl += f.grain_sigma[l] * std::sqrt(above) * n;
      }
      // Kind 1 looks up its density above the base directly; the others first turn it into an
      // exposure by dividing by the gamma and subtracting the gray point.
      if (f.kind == 1)
        o[l] = table(f.outputs[l], 0.0f, SLIDE_HI, dl - dmin);
      else
        o[l] = table(f.outputs[l], OUT_LO, OUT_HI, (dl - dmin) / f.gammas[l] - f.gray[l]);
    }
    if (bw) o = {o[0], o[0], o[0]};
    V3 r;
    // Strength 0 returns the toned colour and 1 the full film print.
    for (int k = 0; k < 3; ++k) r[k] = toned[k] + (o[k] - toned[k]) * f.strength;
    return r;
  }
};

// A plane of floats, row-major; the blurs clamp at its edges.
struct Plane {
  uint64_t w = 0, h = 0;
  std::vector<float> v;
  Plane() = default;
  Plane(uint64_t w_, uint64_t h_) : w(w_), h(h_), v(static_cast<size_t>(w_ * h_)) {}
  // Does no bounds check; callers clamp the coordinates.
  float at(int64_t x, int64_t y) const { return v[static_cast<size_t>(y) * w + static_cast<size_t>(x)]; }
};

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

template <class F>
void rows(uint64_t h, F&& f) {
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) { f(static_cast<int64_t>(y)); });
}

Plane pick(const std::vector<RgbaF32>& img, uint64_t w, uint64_t h, int channel, bool times_alpha) {
  Plane o(w, h);
  rows(h, [&](int64_t y) {
    for (uint64_t x = 0; x < w; ++x) {
      const RgbaF32& s = img[y * w + x];
      float v = s[channel];
      if (times_alpha) v *= s.a;
      o.v[y * w + x] = v;
    }
  });
  return o;
}

Plane down(const Plane& p, uint64_t k) {
  Plane o(ceil_div(p.w, k), ceil_div(p.h, k));
  rows(o.h, [&](int64_t y) {
    for (uint64_t x = 0; x < o.w; ++x) {
      // Cells at the right and bottom average only the pixels they really cover: 10 columns at k =
      // 4 make three cells, the last with two.
      const uint64_t x0 = x * k, y0 = y * k, x1 = std::min(x0 + k, p.w), y1 = std::min(y0 + k, p.h);
      float s = 0.0f;
      for (uint64_t yy = y0; yy < y1; ++yy)
        for (uint64_t xx = x0; xx < x1; ++xx) s += p.at(xx, yy);
      o.v[y * o.w + x] = s / static_cast<float>((x1 - x0) * (y1 - y0));
    }
  });
  return o;
}

Plane up(const Plane& p, uint64_t k, uint64_t w, uint64_t h) {
  Plane o(w, h);
  const float kf = static_cast<float>(k);
  rows(h, [&](int64_t y) {
    // Aligns the pixel centres of both grids, so the plane does not shift. At k = 4, row 6 reads
    // position 1.125, and row 0 is held at the edge.
    const float fy = clampf((static_cast<float>(y) + 0.5f) / kf - 0.5f, 0.0f, static_cast<float>(p.h - 1));
    const int64_t y0 = static_cast<int64_t>(std::floor(fy)), y1 = std::min<int64_t>(y0 + 1, p.h - 1);
    const float ty = fy - static_cast<float>(y0);
    for (uint64_t x = 0; x < w; ++x) {
      const float fx = clampf((static_cast<float>(x) + 0.5f) / kf - 0.5f, 0.0f, static_cast<float>(p.w - 1));
      const int64_t x0 = static_cast<int64_t>(std::floor(fx)), x1 = std::min<int64_t>(x0 + 1, p.w - 1);
      const float tx = fx - static_cast<float>(x0);
      const float a = p.at(x0, y0), b = p.at(x1, y0), c = p.at(x0, y1), e = p.at(x1, y1);
      const float top = a + (b - a) * tx, bottom = c + (e - c) * tx;
      o.v[y * w + x] = (top + (bottom - top) * ty) * 1.0f;
    }
  });
  return o;
}

// One pass along rows (horizontal) or columns: the weighted sum of the 2r + 1 values around each position.
Plane pass(const Plane& p, bool horizontal, int64_t r, const std::vector<float>* weights) {
  // Written to a new plane because neighbouring values must still be read unchanged.
  Plane o(p.w, p.h);
  const int64_t W = static_cast<int64_t>(p.w), H = static_cast<int64_t>(p.h);
  rows(p.h, [&](int64_t y) {
    for (int64_t x = 0; x < W; ++x) {
      float s = 0.0f;
      for (int64_t j = -r; j <= r; ++j) {
        const float v = horizontal ? p.at(std::clamp<int64_t>(x + j, 0, W - 1), y)
                                   : p.at(x, std::clamp<int64_t>(y + j, 0, H - 1));
        s += weights ? (*weights)[j + r] * v : v;
      }
      // Without weights this is a plain mean of 2r + 1 values.
      o.v[y * W + x] = weights ? s : s / static_cast<float>(2 * r + 1);
    }
  });
  return o;
}

Plane at_scale(Plane p, float s) {
  const film_blur::BlurPlan plan = film_blur::plan(s);
  const int64_t r = plan.radius;
  switch (plan.kind) {
    case film_blur::Plan::None: return p;
    case film_blur::Plan::Kernel: return pass(pass(p, true, r, &plan.weights), false, r, &plan.weights);
    case film_blur::Plan::Box:
      for (int i = 0; i < 3; ++i) p = pass(p, true, r, nullptr);
      for (int i = 0; i < 3; ++i) p = pass(p, false, r, nullptr);
      return p;
  }
  return p;
}

Plane blur(Plane p, float s, uint64_t W, uint64_t H) {
  if (W == 0 || H == 0 || !(s >= 0.35f)) return p;
  const uint64_t k = film_blur::reduction(s);
  if (film_blur::usable(k, W, H)) {
    const float kf = static_cast<float>(k);
    // Averaging over cells of width k already blurs by a variance of about k^2 / 12. That is
    // subtracted, and the rest is expressed in cells.
    Plane b = at_scale(down(p, k), std::sqrt(std::max(s * s - kf * kf / 12.0f, 0.0f)) / kf);
    return up(b, k, p.w, p.h);
  }
  return at_scale(std::move(p), s);
}

// The blurred coverage of each radius, made once per film layer.
struct CoverageCache {
  std::vector<std::pair<float, Plane>> planes;
  // The reference holds only until the next call: adding a plane may move the vector's storage.
  // Only the radius is compared, so one cache must serve a single coverage plane.
  const Plane& of(const Plane& cov, float s, uint64_t W, uint64_t H) {
    for (const auto& [r, p] : planes)
      if (r == s) return p;
    planes.emplace_back(s, blur(cov, s, W, H));
    return planes.back().second;
  }
};

// Channel l of the image times its alpha, blurred, beside the coverage blurred alike.
std::optional<std::pair<Plane, const Plane*>> visible(const std::vector<RgbaF32>& img, uint64_t w, uint64_t h, int l,
                                                      const Plane& cov, float s, uint64_t W, uint64_t H,
                                                      CoverageCache& cache) {
  // Below the least sigma nothing would be blurred, and the caller keeps its own values.
  if (W == 0 || H == 0 || !(s >= 0.35f)) return std::nullopt;
  // Colour is weighted by coverage before the blur. Dividing by the equally blurred coverage
  // afterwards keeps transparent neighbours from pulling the result down.
  Plane b = blur(pick(img, w, h, l, true), s, W, H);
  return std::pair{std::move(b), &cache.of(cov, s, W, H)};
}

}  // namespace

std::vector<RgbaF32> film_densities(const PreparedFilm& film, const std::vector<RgbaF32>& toned, uint64_t w,
                                    uint64_t h, uint64_t W, uint64_t H) {
  const Pixel px{film, film.unrender ? *film.unrender : film::unrender()};
  const size_t n = static_cast<size_t>(w * h);

  // The level of each area: a guided filter over the shown light's level.
  std::vector<RgbaF32> un(n);
  Plane lv(w, h), lv2(w, h);
  pool::parallel_for(n, [&](size_t i) {
    const V3 t = px.shown({toned[i].r, toned[i].g, toned[i].b});
    const float l = Pixel::level(t);
    // The fourth slot carries the level here, not alpha; alpha is taken from `toned` again further
    // down.
    un[i] = {t[0], t[1], t[2], l};
    lv.v[i] = l;
    lv2.v[i] = l * l;
  });
  const Plane m = blur(std::move(lv), film.area_sigma, W, H);
  const Plane mm = blur(std::move(lv2), film.area_sigma, W, H);
  Plane a(w, h), b(w, h);
  for (size_t i = 0; i < n; ++i) {
    // Mean of squares less the square of the mean; rounding can make it slightly negative.
    const float v = std::max(mm.v[i] - m.v[i] * m.v[i], 0.0f);
    // In a flat area a is near 0 and the level becomes the local mean; across a strong edge it
    // nears 1 and the pixel keeps its own level. A variance equal to the epsilon gives 0.5.
    a.v[i] = v / (v + film.area_epsilon);
    b.v[i] = m.v[i] - a.v[i] * m.v[i];
  }
  const Plane ma = blur(std::move(a), film.area_sigma, W, H);
  const Plane mb = blur(std::move(b), film.area_sigma, W, H);

  // Exposure of the film's layers and the light that halates.
  std::vector<RgbaF32> e(n), halo(n);
  pool::parallel_for(n, [&](size_t i) {
    const RgbaF32& u = un[i];
    const float area = ma.v[i] * u.a + mb.v[i];
    const V3 lin = px.scene({u.r, u.g, u.b}, area);
    V3 x;
    for (int l = 0; l < 3; ++l) {
      const auto& row = film.exposure_rows[l];
      x[l] = row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2];
    }
    const float c = clampf(toned[i].a, 0.0f, 1.0f);
    // Only highlights halate: t climbs from 0 at a linear 0.9 to 1 at 1.0. At 0.95 it is 0.5, so
    // the light counts 16 * 0.25 = 4 times.
    const float t = clampf((max3(linear3({toned[i].r, toned[i].g, toned[i].b})) - 0.9f) / 0.1f, 0.0f, 1.0f);
    e[i] = {x[0], x[1], x[2], c};
    RgbaF32 hl{};
    // Coverage is multiplied in here, which is why the halo is later picked without alpha.
    for (int l = 0; l < 3; ++l) hl[l] = x[l] * 16.0f * t * t * c;
    halo[i] = hl;
  });
  // Frees a full-size image before the blurs allocate theirs.
  un.clear();
  un.shrink_to_fit();
  const Plane cov = pick(e, w, h, 3, false);

  const float near = film.halation_radii[0], skirt = film.halation_radii[1];
  // Both halation blurs start from one plane reduced for the near radius, so their radii and the
  // document size are rescaled to its cells.
  const uint64_t kh = film_blur::reduction(near);
  const uint64_t W2 = ceil_div(W, kh), H2 = ceil_div(H, kh);
  const float near2 = near / static_cast<float>(kh), skirt2 = skirt / static_cast<float>(kh);
  const int layers = film.kind == 2 ? 1 : 3;
  CoverageCache cache;
  std::vector<Plane> exposures;
  for (int l = 0; l < layers; ++l) {
    const std::optional<std::pair<Plane, const Plane*>> blurred = visible(e, w, h, l, cov, film.spread[l], W, H, cache);
    std::optional<Plane> spread;
    const float hal = film.halation[l];
    if (hal >= 0.005f) {
      const Plane hp = pick(halo, w, h, l, false);
      const Plane d = down(hp, kh);
      const Plane nr = at_scale(d, near2);
      // Goes through blur(), which can shrink the reduced plane once more for the wide skirt. The
      // result has the same size as nr, so the two can be added cell by cell.
      const Plane sk = blur(d, skirt2, W2, H2);
      Plane mix(sk.w, sk.h);
      for (size_t i = 0; i < mix.v.size(); ++i) mix.v[i] = hal * (0.65f * nr.v[i] + 0.35f * sk.v[i]);
      spread = up(mix, kh, hp.w, hp.h);
    }
    Plane out(w, h);
    for (size_t i = 0; i < n; ++i) {
      float v = e[i][l];
      if (blurred) {
        const float c = blurred->second->v[i];
        // With almost no coverage around, the division would be unstable and the pixel's own
        // exposure stays.
        if (c > 0.0001f) v = blurred->first.v[i] / c;
      }
      // Takes away the pixel's own share, so only light arriving from elsewhere adds. Inside an
      // even highlight the two cancel and nothing is added.
      if (spread) v += std::max(spread->v[i] - hal * halo[i][l], 0.0f);
      out.v[i] = v;
    }
    exposures.push_back(std::move(out));
  }
  halo.clear();
  halo.shrink_to_fit();

  // Development into densities, then the adjacency effect.
  std::vector<RgbaF32> dens(n);
  const Plane& e0 = exposures[0];
  // A single-layer film has one plane, which then stands in for all three.
  const Plane& e1 = exposures[std::min(1, layers - 1)];
  const Plane& e2 = exposures[std::min(2, layers - 1)];
  pool::parallel_for(n, [&](size_t i) {
    const V3 d = px.densities({e0.v[i], e1.v[i], e2.v[i]});
    dens[i] = {d[0], d[1], d[2], e[i].a};
  });
  // The alpha has been copied into dens by now, so both sources can go.
  exposures.clear();
  e.clear();
  for (int l = 0; l < layers; ++l) {
    const float amount = film.adjacency_amount[l], radius = film.adjacency_spread[l];
    if (!(amount > 0.0f && radius >= 0.5f)) continue;
    const std::optional<std::pair<Plane, const Plane*>> blurred = visible(dens, w, h, l, cov, radius, W, H, cache);
    if (!blurred) continue;
    for (size_t i = 0; i < n; ++i) {
      const float v = dens[i][l];
      const float c = blurred->second->v[i];
      const float mean = c > 0.0001f ? blurred->first.v[i] / c : v;
      // Pushes each density away from its surroundings' mean: 1.2 against a mean of 1.0 with
      // amount 0.3 becomes 1.26. The mean was blurred from a copy, so writing in place does not
      // disturb it.
      dens[i][l] = v + amount * (v - mean);
    }
  }
  return dens;
}

std::array<float, 3> film_finish(const PreparedFilm& film, const RgbaF32& d, int64_t x, int64_t y,
                                 const std::array<float, 3>& toned) {
  const Pixel px{film, film.unrender ? *film.unrender : film::unrender()};
  // Keeps no state between pixels, so callers may run it in parallel and in any order.
  return px.finish({d.r, d.g, d.b}, static_cast<int32_t>(x), static_cast<int32_t>(y), toned);
}

}  // namespace document
