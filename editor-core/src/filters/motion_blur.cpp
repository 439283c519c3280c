#include "filters/filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "raster/pool.h"

#include "filters/filter_kernels_impl.h"
#include "platform/thread_owned.h"

using namespace filter_impl;

// The four-lane double vectors below are passed between functions that are always inlined into one level's entry
// point, never across the ABI.
#pragma GCC diagnostic ignored "-Wpsabi"

// The blocks' loops are written once and compiled into each level's entry point, whose target they take on.
#define MOTION_INLINE inline __attribute__((always_inline))
#define MOTION_INLINE_LAMBDA __attribute__((always_inline))

// ---------------------------------------------------------------------------------------------------------
// Transposition and motion blur
// ---------------------------------------------------------------------------------------------------------

std::vector<float> transpose_plane(std::span<const float> plane, size_t width, size_t height) {
  std::vector<float> out(width * height);
  constexpr size_t STRIP = 64;
  const size_t strips = (width + STRIP - 1) / STRIP;
  const float* in = plane.data();
  pool::parallel_for(strips, [&](size_t s) {
    const size_t x0 = s * STRIP;
    const size_t x1 = std::min(width, x0 + STRIP);
    // Blocks of 64 input rows keep both sides of the copy in cache.
    for (size_t yb = 0; yb < height; yb += STRIP) {
      const size_t yb1 = std::min(height, yb + STRIP);
      for (size_t y = yb; y < yb1; ++y) {
        const float* row = in + y * width;
        for (size_t x = x0; x < x1; ++x) out[x * height + y] = row[x];
      }
    }
  });
  return out;
}

namespace {

// One channel of a line, or four side by side (the colours and alpha of a layer's pixels, all moved alike), and
// their double-precision form for the running sums.
typedef float f32x4 __attribute__((vector_size(16)));
// Aligned to its size whatever the baseline: the wider levels load it whole from aligned memory.
typedef double f64x4 __attribute__((vector_size(32), aligned(32)));
MOTION_INLINE double widen(float v) { return v; }
MOTION_INLINE f64x4 widen(f32x4 v) { return __builtin_convertvector(v, f64x4); }
MOTION_INLINE float narrow(double v) { return static_cast<float>(v); }
MOTION_INLINE f32x4 narrow(f64x4 v) { return __builtin_convertvector(v, f32x4); }
template <class V>
using Wide = decltype(widen(V{}));

// floor of a position already clamped into [0, rows - 1]: truncation is the same there, without a library call.
MOTION_INLINE size_t row_below(float pos) { return static_cast<size_t>(static_cast<int64_t>(pos)); }

// The movement along lines of `width` samples, `height` lines: the shear that turns it into lines of the sheared
// buffer, and the window each sheared sample is averaged over.
struct MotionLines {
  size_t width = 0, height = 0, sheared = 0;  // samples per line, lines, sheared lines
  float k = 0.0f, off = 0.0f;                 // slope (lines per sample) and the shear's offset
  float last_line = 0.0f, last_sheared = 0.0f;
  float length = 0.0f;  // the movement projected on the lines
  double half = 0.0;
  // While half is small enough for the windows' ends to be exact, window i starts `lead` samples before i and
  // ends `trail` after, with the same partial weights at both ends; windows inside [inner0, inner1) lie within
  // the line. Otherwise every window is found from its ends.
  bool fixed = false;
  size_t lead = 0, trail = 0, inner0 = 0, inner1 = 0;
  double first_weight = 0.0, last_weight = 0.0;
};

MotionLines motion_lines(size_t width, size_t height, float angle, float distance) {
  MotionLines g;
  g.width = width;
  g.height = height;
  float e = angle;
  if (e > 90.0f) e -= 180.0f;
  const float rad = e * 0.017453292f;
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  g.k = -s / c;
  g.off = std::max(0.0f, static_cast<float>(width - 1) * g.k);
  const size_t extra =
      static_cast<size_t>(std::max<int32_t>(0, sat_i32(std::ceil(static_cast<float>(width - 1) * std::fabs(g.k)))));
  g.sheared = height + extra + 1;
  g.last_line = static_cast<float>(height - 1);
  g.last_sheared = static_cast<float>(g.sheared - 1);
  g.length = std::max(distance * c, 0.5f);
  g.half = static_cast<double>(g.length) / 2.0;
  g.inner0 = width;
  g.inner1 = 0;
  if (g.half < 1048576.0) {
    g.fixed = true;
    const double a = 0.5 - g.half, b = 0.5 + g.half;
    const double fa = std::floor(a), fb = std::floor(b);
    g.lead = static_cast<size_t>(-fa);
    g.trail = static_cast<size_t>(fb);
    if (fa != fb) {
      g.first_weight = fa + 1.0 - a;
      g.last_weight = b - fb;
      g.inner0 = std::min(g.lead, width);
      g.inner1 = width > g.trail ? width - g.trail : 0;
    }
  }
  return g;
}

template <class V>
struct MotionScratch {
  // Per sheared line of a block: the running sums at the two ends of the current window (prefix sums of the
  // line, as indices lo_at and hi_at), the line's end samples, and the sample at hi_at once made.
  struct Line {
    Wide<V> lo{}, hi{};
    V first{}, last{}, pending{};
    size_t lo_at = 0, hi_at = 0, pending_at = SIZE_MAX;
  };
  std::vector<Line> lines;
  std::vector<V> ring;    // per line, the sheared samples made ahead of the windows and those they still read
  std::vector<V> made;    // averaged samples of the block's lines, one step of columns
  std::vector<V> column;  // the source samples one column of the block's lines reads
  std::vector<float> frac;
  std::vector<size_t> below;
};

constexpr size_t MOTION_BLOCK = 32, MOTION_STEP = 64;

// The ring holds samples [front - ring, front): a step's windows reach lead samples behind it, and the front
// runs trail samples past it. None for movements too long for it.
size_t motion_ring(const MotionLines& g) {
  constexpr size_t LONGEST_RING = 4096;
  size_t ring = 0;
  if (g.fixed && g.lead + g.trail + MOTION_STEP + 2 <= LONGEST_RING)
    for (ring = 1; ring < g.lead + g.trail + MOTION_STEP + 2;) ring *= 2;
  return ring;
}

// Block b of the sheared lines of motion_blur_blocks.
template <class V, class Source, class Sink>
MOTION_INLINE void motion_block(const MotionLines& g, const Source& src, const Sink& sink, size_t b) {
  using D = Wide<V>;
  const size_t n = g.width, h = g.height, hb = g.sheared;
  constexpr size_t BLOCK = MOTION_BLOCK, STEP = MOTION_STEP;
  const size_t ring = motion_ring(g);
  const size_t mask = ring ? ring - 1 : 0;
  const int64_t nn = static_cast<int64_t>(n);

  const auto position = [&](size_t R, size_t x) MOTION_INLINE_LAMBDA {
    const float pos = static_cast<float>(R) - g.off + static_cast<float>(x) * g.k;
    return std::min(g.last_line, std::max(0.0f, pos));
  };
  const auto shear = [&](size_t R, size_t x) MOTION_INLINE_LAMBDA -> V {
    const float pos = position(R, x);
    const size_t i0 = row_below(pos);
    const float f = pos - static_cast<float>(i0);
    const size_t i1 = std::min(i0 + 1, h - 1);
    const V v0 = src(i0, x), v1 = src(i1, x);
    return v0 + (v1 - v0) * f;
  };

  const size_t R0 = b * BLOCK, R1 = std::min(hb, R0 + BLOCK);
  const size_t count = R1 < hb ? R1 - R0 + 1 : R1 - R0;
  thread_local MotionScratch<V>* slot = nullptr;
  MotionScratch<V>& scratch = platform::thread_owned(slot);
  using Line = typename MotionScratch<V>::Line;
  scratch.lines.assign(count, Line{});
  scratch.ring.resize(count * ring);
  scratch.made.resize(count * STEP);
  scratch.frac.resize(count);
  scratch.below.resize(count);
  Line* lines = scratch.lines.data();
  V* made = scratch.made.data();
  float* frac = scratch.frac.data();
  size_t* below = scratch.below.data();
  for (size_t r = 0; r < count; ++r) {
    lines[r].first = shear(R0 + r, 0);
    lines[r].last = shear(R0 + r, n - 1);
  }
  size_t front = 0;  // with the ring: sheared samples [0, front) of every line are made
  for (size_t xa = 0; xa < n; xa += STEP) {
    const size_t xb = std::min(n, xa + STEP);
    if (ring) {
      const size_t front_to = std::min(n, xb + g.trail);
      for (size_t j = front; j < front_to; ++j) {
        // Lines further down read rows further down: the rows from the first line's lower one to the last
        // line's upper one.
        for (size_t r = 0; r < count; ++r) {
          const float pos = position(R0 + r, j);
          below[r] = row_below(pos);
          frac[r] = pos - static_cast<float>(below[r]);
        }
        const size_t top = below[0], bottom = std::min(below[count - 1] + 1, h - 1);
        if (scratch.column.size() < bottom - top + 1) scratch.column.resize(bottom - top + 1);
        V* col = scratch.column.data();
        for (size_t t = top; t <= bottom; ++t) col[t - top] = src(t, j);
        for (size_t r = 0; r < count; ++r) {
          const V v0 = col[below[r] - top], v1 = col[std::min(below[r] + 1, h - 1) - top];
          scratch.ring[r * ring + (j & mask)] = v0 + (v1 - v0) * frac[r];
        }
      }
      front = front_to;
    }
    for (size_t r = 0; r < count; ++r) {
      const size_t R = R0 + r;
      Line& L = lines[r];
      const V* rg = scratch.ring.data() + r * ring;
      // Sample j of the line (0 <= j < n).
      const auto sample_at = [&](size_t j) MOTION_INLINE_LAMBDA -> V {
        if (j < front && front - j <= ring) return rg[j & mask];
        if (j != L.pending_at) {
          L.pending = shear(R, j);
          L.pending_at = j;
        }
        return L.pending;
      };
      const auto sample = [&](int64_t j) MOTION_INLINE_LAMBDA -> V {
        if (j <= 0) return L.first;
        if (j >= nn - 1) return L.last;
        return sample_at(static_cast<size_t>(j));
      };
      for (size_t i = xa; i < xb; ++i) {
        const bool inner = i >= g.inner0 && i < g.inner1;
        int64_t ia = static_cast<int64_t>(i) - static_cast<int64_t>(g.lead);
        int64_t ib = static_cast<int64_t>(i) + static_cast<int64_t>(g.trail);
        double a = 0.0, bb = 0.0, fa = 0.0, fb = 0.0;
        if (!inner) {
          const double centre = static_cast<double>(i) + 0.5;
          a = centre - g.half;
          bb = centre + g.half;
          fa = std::floor(a);
          fb = std::floor(bb);
          // Saturated so that absurdly long movements stay defined; the window then reaches far past both ends.
          ia = sat_i32(fa);
          ib = sat_i32(fb);
        }
        // The running sums to prefix[clamp(ib)] and prefix[clamp(ia + 1)], one sample at a time from the start.
        const size_t hi_to = static_cast<size_t>(std::clamp<int64_t>(ib, 0, nn));
        for (; L.hi_at < hi_to; ++L.hi_at) L.hi += widen(sample_at(L.hi_at));
        const size_t lo_to = static_cast<size_t>(std::clamp<int64_t>(ia + 1, 0, nn));
        for (; L.lo_at < lo_to; ++L.lo_at) L.lo += widen(sample_at(L.lo_at));
        const V va = sample(ia), vb = sample(ib);
        D total;
        if (inner) {
          total = g.first_weight * widen(va);
          total += 0.0 + (L.hi - L.lo);
          total += g.last_weight * widen(vb);
        } else if (ia == ib) {
          total = (bb - a) * widen(va);
        } else {
          // The mean of the line as a step function extended by its end samples, over [a, b].
          total = (fa + 1.0 - a) * widen(va);
          D whole{};
          int64_t from = ia + 1;
          if (from < 0) {
            const int64_t e = std::min<int64_t>(ib, 0);
            whole += static_cast<double>(e - from) * widen(L.first);
            from = e;
          }
          if (from < ib && from < nn) {
            whole += L.hi - L.lo;
            from = std::min(ib, nn);
          }
          if (from < ib) whole += static_cast<double>(ib - from) * widen(L.last);
          total += whole;
          total += (bb - fb) * widen(vb);
        }
        made[r * STEP + (i - xa)] = narrow(total / static_cast<double>(g.length));
      }
    }
    // Sheared back: output (y, x) lies between sheared lines floor(R) and floor(R) + 1 for R = y + off - x k;
    // this block writes those whose lower line is its own.
    for (size_t x = xa; x < xb; ++x) {
      const double base = static_cast<double>(x) * static_cast<double>(g.k) - static_cast<double>(g.off);
      const int64_t ylo = R0 == 0 ? 0 : std::max<int64_t>(0, static_cast<int64_t>(std::floor(R0 + base)) - 2);
      const int64_t yhi = R1 == hb ? static_cast<int64_t>(h)
                                   : std::min<int64_t>(static_cast<int64_t>(h),
                                                       static_cast<int64_t>(std::ceil(R1 + base)) + 3);
      for (int64_t yy = ylo; yy < yhi; ++yy) {
        const size_t y = static_cast<size_t>(yy);
        float pos = static_cast<float>(y) + g.off - static_cast<float>(x) * g.k;
        pos = std::min(g.last_sheared, std::max(0.0f, pos));
        const size_t i0 = row_below(pos);
        if (i0 < R0 || i0 >= R1) continue;
        const float f = pos - static_cast<float>(i0);
        const size_t i1 = std::min(i0 + 1, hb - 1);
        const V v0 = made[(i0 - R0) * STEP + (x - xa)], v1 = made[(i1 - R0) * STEP + (x - xa)];
        sink(y, x, v0 + (v1 - v0) * f);
      }
    }
  }
}

template <class V, class Source, class Sink>
void motion_block_base(const MotionLines& g, const Source& src, const Sink& sink, size_t b) {
  motion_block<V>(g, src, sink, b);
}
template <class V, class Source, class Sink>
__attribute__((target("avx2"))) void motion_block_avx2(const MotionLines& g, const Source& src, const Sink& sink,
                                                      size_t b) {
  motion_block<V>(g, src, sink, b);
}

// Motion blur of the lines of `src` into `sink`, src(line, sample) -> V and sink(line, sample, V); they must not
// share memory. Each task takes a block of sheared lines across the whole width, a step of columns at a time:
// it makes the sheared samples from the source, averages them along the line over the movement, and writes every
// output whose lower sheared line is in the block (the first line of the next block is made as well). The line
// is walked once from its start, so the sums are those of one pass of prefix sums over the whole line.
//
// The sheared samples of a column are made for all the block's lines at once, from the source samples of that
// column each read once (neighbouring lines read the same ones), into a ring that also keeps the samples a
// window reads behind the running sums' front. Movements too long for the ring make the samples one at a time
// as the sums reach them and make those behind the front again. Every level does the same arithmetic per lane.
template <class V, class Source, class Sink>
void motion_blur_blocks(const MotionLines& g, const Source& src, const Sink& sink, BlurIsa isa) {
  if (g.width == 0 || g.height == 0) return;
  const auto block = isa == BlurIsa::Sse2 ? motion_block_base<V, Source, Sink> : motion_block_avx2<V, Source, Sink>;
  pool::parallel_for((g.sheared + MOTION_BLOCK - 1) / MOTION_BLOCK, [&](size_t b) { block(g, src, sink, b); });
}

// Angle folded into (-90, 90]; false when there is no movement to make.
bool fold_motion(size_t w, size_t h, float angle, float distance, float& e) {
  if (w == 0 || h == 0 || !(distance >= 1.0f)) return false;
  // A direction or length that is not a number describes no movement.
  if (!std::isfinite(angle) || !std::isfinite(distance)) return false;
  e = std::fmod(angle, 180.0f);
  if (e > 90.0f)
    e -= 180.0f;
  else if (e <= -90.0f)
    e += 180.0f;
  return true;
}

// The lines of a plane: its rows (step 1 between samples), or its columns (step w).
struct PlaneLines {
  float* p;
  size_t line_step, sample_step;
  MOTION_INLINE float& at(size_t line, size_t i) const { return p[line * line_step + i * sample_step]; }
  MOTION_INLINE float operator()(size_t line, size_t i) const { return at(line, i); }
  MOTION_INLINE void operator()(size_t line, size_t i, float v) const { at(line, i) = v; }
};

// The best level this processor runs.
BlurIsa motion_isa() {
  static const BlurIsa isa = blur_isa_supported(BlurIsa::Avx2) ? BlurIsa::Avx2 : BlurIsa::Sse2;
  return isa;
}

// A plane blurred along its rows (or, `along_columns`, along its columns), from a copy of it: the blocks write
// outputs while others still read the source around them.
void motion_blur_plane(std::span<float> plane, size_t w, size_t h, bool along_columns, float angle, float distance) {
  PlaneBuffer copy(w * h);
  std::memcpy(copy.data(), plane.data(), w * h * sizeof(float));
  const PlaneLines in = along_columns ? PlaneLines{copy.data(), 1, w} : PlaneLines{copy.data(), w, 1};
  const PlaneLines out = along_columns ? PlaneLines{plane.data(), 1, w} : PlaneLines{plane.data(), w, 1};
  const MotionLines g = along_columns ? motion_lines(h, w, angle, distance) : motion_lines(w, h, angle, distance);
  motion_blur_blocks<float>(g, in, out, motion_isa());
}

// A layer's pixel as the four samples the blur moves: the colours as fractions (times the alpha when the layer
// is translucent) and the alpha.
struct PixelSource {
  const Rgba16* const* tiles;
  size_t tiles_x;
  bool premultiply;
  MOTION_INLINE f32x4 operator()(size_t y, size_t x) const {
    const Rgba16* p = tiles[(y >> TILE_SHIFT) * tiles_x + (x >> TILE_SHIFT)] + ChannelIO::element(y, x);
    // The four 16-bit samples widened to 32 bits and converted together, each divided by 65535.
    const __m128i q = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    const f32x4 v = reinterpret_cast<f32x4>(_mm_div_ps(_mm_cvtepi32_ps(q), _mm_set1_ps(65535.0f)));
    if (!premultiply) return v;
    // {a, a, a, 1}
    const __m128 a = _mm_shuffle_ps(reinterpret_cast<__m128>(v), reinterpret_cast<__m128>(v), 0xFF);
    const __m128 colours = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return v * reinterpret_cast<f32x4>(_mm_or_ps(_mm_and_ps(a, colours), _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f)));
  }
};

// And back: divided by the moved alpha when translucent, quantised.
struct PixelSink {
  Rgba16* const* tiles;
  size_t tiles_x;
  bool translucent;
  MOTION_INLINE void operator()(size_t y, size_t x, f32x4 v) const {
    Rgba16& p = tiles[(y >> TILE_SHIFT) * tiles_x + (x >> TILE_SHIFT)][ChannelIO::element(y, x)];
    if (translucent) {
      const float a = v[3];
      p = Rgba16{quantize16(unpremultiplied(v[0], a)), quantize16(unpremultiplied(v[1], a)),
                 quantize16(unpremultiplied(v[2], a)), quantize16(a)};
    } else {
      p = Rgba16{quantize16(v[0]), quantize16(v[1]), quantize16(v[2]), 65535};
    }
  }
};

// The layer's columns as lines: line x, sample y.
struct PixelColumns {
  PixelSource in;
  PixelSink out;
  MOTION_INLINE f32x4 operator()(size_t x, size_t y) const { return in(y, x); }
  MOTION_INLINE void operator()(size_t x, size_t y, f32x4 v) const { out(y, x, v); }
};

}  // namespace

void motion_blur_rows(std::span<float> plane, size_t width, size_t height, float angle, float distance) {
  if (width == 0 || height == 0 || plane.size() < width * height) return;
  motion_blur_plane(plane, width, height, false, angle, distance);
}

namespace filter_impl {

void motion_dispatch(std::span<float> plane, size_t w, size_t h, float angle, float distance) {
  float e = 0.0f;
  if (!fold_motion(w, h, angle, distance, e)) return;
  if (std::fabs(e) <= 45.0f) {
    motion_blur_rows(plane, w, h, e, distance);
    return;
  }
  // Closer to vertical: the same blur on the columns, read as the rows of the transposed plane.
  motion_blur_plane(plane, w, h, true, 90.0f - e, distance);
}

void motion_pixels(const Rgba16* const* src, Rgba16* const* dst, size_t tiles_x, size_t w, size_t h,
                   bool translucent, float angle, float distance, std::optional<BlurIsa> isa) {
  const PixelSource in{src, tiles_x, translucent};
  const PixelSink out{dst, tiles_x, translucent};
  float e = 0.0f;
  if (!fold_motion(w, h, angle, distance, e)) {
    // No movement: the pixels as they are (a translucent layer's colours through the premultiplied fractions).
    for_rows(h, w, [&](size_t y) {
      for (size_t x = 0; x < w; ++x) out(y, x, in(y, x));
    });
    return;
  }
  const BlurIsa level = isa ? *isa : motion_isa();
  if (std::fabs(e) <= 45.0f) {
    motion_blur_blocks<f32x4>(motion_lines(w, h, e, distance), in, out, level);
  } else {
    const PixelColumns columns{in, out};
    motion_blur_blocks<f32x4>(motion_lines(h, w, 90.0f - e, distance), columns, columns, level);
  }
}

}  // namespace filter_impl
