#include "filters/blur_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>
#include <utility>

#include "base/numeric.h"

// A multiply and an add must stay two roundings at every level, yet avx512f brings fused multiply-add along
// with both compilers: the build turns contraction off everywhere (-ffp-contract=off, which quantize16 in the
// scalar tails relies on too), and clang is told again here for these loops. The tests compare every level.
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
// The helpers passing vectors by value are always inlined into one level's entry point, so no call crosses
// the vector calling conventions GCC warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace filter_impl {
namespace {

// N lanes of f32 and the integer vectors beside them. Element-wise arithmetic is exactly the scalar arithmetic
// of each lane.
template <size_t N>
struct Vec {
  typedef float f __attribute__((vector_size(4 * N)));
  typedef int32_t i __attribute__((vector_size(4 * N)));
  typedef uint32_t u32 __attribute__((vector_size(4 * N)));
  typedef uint64_t u64 __attribute__((vector_size(4 * N)));
};

// The loops below are written once and compiled into each level's entry points, whose target they take on.
#define BLUR_INLINE inline __attribute__((always_inline))
#define BLUR_INLINE_LAMBDA __attribute__((always_inline))

template <class V>
BLUR_INLINE V load(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
BLUR_INLINE void store(void* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}
template <size_t N>
BLUR_INLINE typename Vec<N>::f splat(float s) {
  typename Vec<N>::f v;
  for (size_t i = 0; i < N; ++i) v[i] = s;
  return v;
}

template <size_t N>
BLUR_INLINE typename Vec<N>::i splat_int(int32_t s) {
  typename Vec<N>::i v;
  for (size_t i = 0; i < N; ++i) v[i] = s;
  return v;
}

inline size_t clamp_index(ptrdiff_t v, size_t n) {
  if (v < 0) return 0;
  if (static_cast<size_t>(v) >= n) return n - 1;
  return static_cast<size_t>(v);
}

template <size_t N>
BLUR_INLINE void weighted_rows_sum(const float* const* rows, const float* ks, size_t taps, float* out, size_t n) {
  using F = typename Vec<N>::f;
  static_assert(N <= SPREAD);
  // Eight vectors of outputs kept in registers while the taps go by.
  constexpr size_t B = 8 * N;
  size_t x = 0;
  for (; x + B <= n; x += B) {
    const F k0 = load<F>(ks);
    F acc[8];
    for (size_t i = 0; i < 8; ++i) acc[i] = k0 * load<F>(rows[0] + x + N * i);
    for (size_t j = 1; j < taps; ++j) {
      const F kj = load<F>(ks + j * SPREAD);
      const float* rj = rows[j] + x;
      for (size_t i = 0; i < 8; ++i) acc[i] += kj * load<F>(rj + N * i);
    }
    for (size_t i = 0; i < 8; ++i) store(out + x + N * i, acc[i]);
  }
  for (; x + N <= n; x += N) {
    F acc = load<F>(ks) * load<F>(rows[0] + x);
    for (size_t j = 1; j < taps; ++j) acc += load<F>(ks + j * SPREAD) * load<F>(rows[j] + x);
    store(out + x, acc);
  }
  for (; x < n; ++x) {
    float a = ks[0] * rows[0][x];
    for (size_t j = 1; j < taps; ++j) a += ks[j * SPREAD] * rows[j][x];
    out[x] = a;
  }
}

// O outputs of T taps over O + T - 1 inputs, output o taking tap j from input o + j: the inputs go by once, in
// order, each multiplied into every output it reaches, so each output's terms are still added in tap order. Written
// out in full at compile time (the outputs stay in registers).
template <size_t N, size_t T, size_t O>
struct WeightedBlock {
  using F = typename Vec<N>::f;
  template <size_t I, size_t OUT>
  static BLUR_INLINE void term(const F* k, const F& v, F* acc) {
    if constexpr (I >= OUT && I - OUT < T) {
      if constexpr (I == OUT)
        acc[OUT] = k[0] * v;
      else
        acc[OUT] += k[I - OUT] * v;
    }
  }
  template <size_t I, size_t... OUTS>
  static BLUR_INLINE void input(const F* k, const F& v, F* acc, std::index_sequence<OUTS...>) {
    (term<I, OUTS>(k, v, acc), ...);
  }
  template <class In, size_t... IS>
  static BLUR_INLINE void inputs(const F* k, const In& in, F* acc, std::index_sequence<IS...>) {
    (input<IS>(k, in(IS), acc, std::make_index_sequence<O>()), ...);
  }
  template <class In, class Out>
  static BLUR_INLINE void run(const F* k, const In& in, const Out& out) {
    F acc[O];
    inputs(k, in, acc, std::make_index_sequence<O + T - 1>());
    for (size_t o = 0; o < O; ++o) out(o, acc[o]);
  }
};

// The tap counts of the exact kernel (sigma 0.2 to 3) that the blocks are built for; f<T>() for taps == T.
template <class Fn>
BLUR_INLINE bool with_taps(size_t taps, const Fn& f) {
  switch (taps) {
    case 3: f(std::integral_constant<size_t, 3>()); return true;
    case 5: f(std::integral_constant<size_t, 5>()); return true;
    case 7: f(std::integral_constant<size_t, 7>()); return true;
    case 9: f(std::integral_constant<size_t, 9>()); return true;
    case 11: f(std::integral_constant<size_t, 11>()); return true;
    case 13: f(std::integral_constant<size_t, 13>()); return true;
    case 15: f(std::integral_constant<size_t, 15>()); return true;
    case 17: f(std::integral_constant<size_t, 17>()); return true;
    case 19: f(std::integral_constant<size_t, 19>()); return true;
    default: return false;
  }
}

// Whether the weights mirror about the middle tap bit for bit (k[j] and k[taps - 1 - j], as the Gaussian's do).
// A block then reads the same register for both weights of a pair, so each input's product with it is made
// once for both taps it serves (the compiler merges the two equal products) and every output still adds the
// same values in the same order: a tenth or so fewer multiplies at 8 outputs a block.
inline bool mirrored_weights(const float* ks, size_t taps) {
  for (size_t j = 0; j < taps / 2; ++j)
    if (std::memcmp(ks + j * SPREAD, ks + (taps - 1 - j) * SPREAD, sizeof(float)) != 0) return false;
  return true;
}

// The block's weights as registers; with `mirror` the second half reads the first half's.
template <class F, size_t T, bool Mirror>
BLUR_INLINE void block_weights(const float* ks, F* k) {
  for (size_t j = 0; j < T; ++j) k[j] = load<F>(ks + (Mirror && j > T / 2 ? T - 1 - j : j) * SPREAD);
}

template <size_t N>
BLUR_INLINE void weighted_rows_block(const float* const* rows, const float* ks, size_t taps, float* const* out,
                                     size_t outs, size_t n) {
  using F = typename Vec<N>::f;
  constexpr size_t O = WEIGHTED_BLOCK;
  const bool mirror = mirrored_weights(ks, taps);
  const auto blocked = [&](auto tc) BLUR_INLINE_LAMBDA {
    constexpr size_t T = decltype(tc)::value;
    const auto sums = [&](auto mc) BLUR_INLINE_LAMBDA {
      F k[T];
      block_weights<F, T, decltype(mc)::value>(ks, k);
      for (size_t x = 0; x + N <= n; x += N)
        WeightedBlock<N, T, O>::run(
            k, [&](size_t i) BLUR_INLINE_LAMBDA { return load<F>(rows[i] + x); },
            [&](size_t o, const F& a) BLUR_INLINE_LAMBDA { store(out[o] + x, a); });
    };
    if (mirror)
      sums(std::true_type());
    else
      sums(std::false_type());
    for (size_t x = n / N * N; x < n; ++x)
      for (size_t o = 0; o < O; ++o) {
        float a = ks[0] * rows[o][x];
        for (size_t j = 1; j < T; ++j) a += ks[j * SPREAD] * rows[o + j][x];
        out[o][x] = a;
      }
  };
  if (outs == O && with_taps(taps, blocked)) return;
  for (size_t o = 0; o < outs; ++o) weighted_rows_sum<N>(rows + o, ks, taps, out[o], n);
}

template <size_t N>
BLUR_INLINE void weighted_lanes(const float* lanes, const float* ks, size_t taps, float* out, size_t n) {
  using F = typename Vec<N>::f;
  constexpr size_t L = 16, M = L / N, O = WEIGHTED_BLOCK;
  // One output (its lanes N at a time), the terms in tap order.
  const auto one = [&](size_t x) BLUR_INLINE_LAMBDA {
    for (size_t m = 0; m < M; ++m) {
      F a = load<F>(ks) * load<F>(lanes + x * L + m * N);
      for (size_t j = 1; j < taps; ++j) a += load<F>(ks + j * SPREAD) * load<F>(lanes + (x + j) * L + m * N);
      store(out + x * L + m * N, a);
    }
  };
  const bool mirror = mirrored_weights(ks, taps);
  const auto blocked = [&](auto tc) BLUR_INLINE_LAMBDA {
    constexpr size_t T = decltype(tc)::value;
    const auto sums = [&](auto mc) BLUR_INLINE_LAMBDA {
      F k[T];
      block_weights<F, T, decltype(mc)::value>(ks, k);
      for (size_t x = 0; x + O <= n; x += O)
        for (size_t m = 0; m < M; ++m)
          WeightedBlock<N, T, O>::run(
              k, [&](size_t i) BLUR_INLINE_LAMBDA { return load<F>(lanes + (x + i) * L + m * N); },
              [&](size_t o, const F& a) BLUR_INLINE_LAMBDA { store(out + (x + o) * L + m * N, a); });
    };
    if (mirror)
      sums(std::true_type());
    else
      sums(std::false_type());
    for (size_t x = n / O * O; x < n; ++x) one(x);
  };
  if (with_taps(taps, blocked)) return;
  for (size_t x = 0; x < n; ++x) one(x);
}

template <size_t N>
BLUR_INLINE typename Vec<N>::f inverse_width(size_t r) {
  return splat<N>(1.0f / static_cast<float>(2 * r + 1));
}

// One running-sum pass of box_lanes over the lanes of G channels at once: it reads its input entries of G x 16
// floats, `in_step` floats apart (from a whole buffer, or from a ring of entries when in_mask is not zero), and
// writes output x to out (a whole buffer, or a ring) likewise.
template <size_t N, size_t G>
struct LanePass {
  using F = typename Vec<N>::f;
  static constexpr size_t LANES = 16, M = G * LANES / N;
  const float* in;
  size_t in_mask;  // the input's ring is in_mask + 1 entries; 0: a whole buffer
  size_t in_step;
  float* out;
  size_t out_mask;
  size_t out_step;
  ptrdiff_t r;
  F inv;
  F s[M];
  size_t next = 0;  // next output

  BLUR_INLINE const float* at(size_t i) const { return in + (in_mask ? i & in_mask : i) * in_step; }

  // Output `next`; the input must be there up to index next + r + 1 (clamped).
  BLUR_INLINE void step(size_t width) {
    if (next == 0) {
      for (size_t m = 0; m < M; ++m) s[m] = splat<N>(0.0f);
      for (ptrdiff_t k = -r; k <= r; ++k) {
        const float* p = at(clamp_index(k, width));
        for (size_t m = 0; m < M; ++m) s[m] += load<F>(p + N * m);
      }
    }
    const ptrdiff_t x = static_cast<ptrdiff_t>(next);
    float* o = out + (out_mask ? next & out_mask : next) * out_step;
    const float* add = at(clamp_index(x + r + 1, width));
    const float* sub = at(clamp_index(x - r, width));
    for (size_t m = 0; m < M; ++m) {
      store(o + N * m, s[m] * inv);
      s[m] = (s[m] + load<F>(add + N * m)) - load<F>(sub + N * m);
    }
    ++next;
  }
  // The input index the step of output x reads last.
  BLUR_INLINE size_t reach(size_t x, size_t width) const {
    return std::min(width - 1, x + static_cast<size_t>(r) + 1);
  }
};

// The steps of the three passes for outputs x .. stop - 1 away from both ends of the row (p3 at x, p2 at x + r[2]
// + 1, p1 at x + r[2] + r[1] + 2, nothing to clamp, no first sum): step()'s arithmetic with the sums and indices
// held in registers, and the sample p2 and p3 add taken from the pass before, which has just made it in this
// step (the same value they would load back from the ring).
template <size_t N, size_t G>
BLUR_INLINE void steps_inside(LanePass<N, G>& p1, LanePass<N, G>& p2, LanePass<N, G>& p3, size_t x, size_t stop) {
  using F = typename Vec<N>::f;
  constexpr size_t M = LanePass<N, G>::M, E = G * 16;
  F s1[M], s2[M], s3[M];
  for (size_t m = 0; m < M; ++m) {
    s1[m] = p1.s[m];
    s2[m] = p2.s[m];
    s3[m] = p3.s[m];
  }
  const F inv1 = p1.inv, inv2 = p2.inv, inv3 = p3.inv;
  const size_t r0 = static_cast<size_t>(p1.r), r1 = static_cast<size_t>(p2.r), r2 = static_cast<size_t>(p3.r);
  const size_t m1 = p2.in_mask, m2 = p3.in_mask, step = p1.in_step;
  const size_t lead2 = r2 + 1, lead1 = r2 + r1 + 2;
  // Unsigned offsets wrap as the indices do: x + lead1 - r0 and x - r2 are never below zero here.
  const float* add1 = p1.in + (lead1 + r0 + 1) * step;
  const float* sub1 = p1.in + (lead1 - r0) * step;
  float* ring1 = p1.out;
  float* ring2 = p2.out;
  float* out = p3.out;
  for (; x < stop; ++x) {
    float* o1 = ring1 + ((x + lead1) & m1) * E;
    const float* q1 = ring1 + ((x + lead2 - r1) & m1) * E;
    float* o2 = ring2 + ((x + lead2) & m2) * E;
    const float* q2 = ring2 + ((x - r2) & m2) * E;
    for (size_t m = 0; m < M; ++m) {
      const F v1 = s1[m] * inv1;
      store(o1 + N * m, v1);
      s1[m] = (s1[m] + load<F>(add1 + x * step + N * m)) - load<F>(sub1 + x * step + N * m);
      // p2 adds ring1 entry x + lead2 + r1 + 1 = x + lead1: v1.
      const F v2 = s2[m] * inv2;
      store(o2 + N * m, v2);
      s2[m] = (s2[m] + v1) - load<F>(q1 + N * m);
      // p3 adds ring2 entry x + r2 + 1 = x + lead2: v2.
      store(out + x * step + N * m, s3[m] * inv3);
      s3[m] = (s3[m] + v2) - load<F>(q2 + N * m);
    }
  }
  for (size_t m = 0; m < M; ++m) {
    p1.s[m] = s1[m];
    p2.s[m] = s2[m];
    p3.s[m] = s3[m];
  }
  p1.next = stop + lead1;
  p2.next = stop + lead2;
  p3.next = stop;
}

// box_lanes over K groups of G channels each (group k's entries start k G 16 floats in), whose entries are `step`
// floats apart in `in` and `out`, B outputs at a time: the input is asked for just before the first pass reads it
// and the outputs handed on once made, so that both stay in the nearest caches between.
template <size_t N, size_t G, size_t K>
BLUR_INLINE void box_lanes_groups(const float* in, float* out, size_t step, size_t width, const size_t* r,
                                  float* ring, const BoxLanesFeed* feed) {
  constexpr size_t E = G * 16;
  const size_t e1 = box_lanes_ring_entries(r[1]), e2 = box_lanes_ring_entries(r[2]);
  LanePass<N, G> p1[K], p2[K], p3[K];
  for (size_t k = 0; k < K; ++k) {
    float* ring1 = ring + k * E * (e1 + e2);
    float* ring2 = ring1 + E * e1;
    p1[k] = {in + k * E, 0, step, ring1, e1 - 1, E, static_cast<ptrdiff_t>(r[0]), inverse_width<N>(r[0]), {}};
    p2[k] = {ring1, e1 - 1, E, ring2, e2 - 1, E, static_cast<ptrdiff_t>(r[1]), inverse_width<N>(r[1]), {}};
    p3[k] = {ring2, e2 - 1, E, out + k * E, 0, step, static_cast<ptrdiff_t>(r[2]), inverse_width<N>(r[2]), {}};
  }
  // Each pass runs only as far ahead as the next one needs, so a ring of 2 r + 2 entries holds all it reads.
  const auto output = [&](size_t x) BLUR_INLINE_LAMBDA {
    for (size_t k = 0; k < K; ++k) {
      while (p2[k].next <= p3[k].reach(x, width)) {
        while (p1[k].next <= p2[k].reach(p2[k].next, width)) p1[k].step(width);
        p2[k].step(width);
      }
      p3[k].step(width);
    }
  };
  // Once the passes are clear of the row's start, output x takes one step of each pass, in order, at x + r[2] +
  // r[1] + 2, x + r[2] + 1 and x: until the first pass nears the row's end those steps have nothing to clamp and
  // run without the checks, the same arithmetic in the same order.
  const size_t lead2 = r[2] + 1, lead1 = r[2] + r[1] + 2;
  const size_t begin = std::max({r[2], size_t{1}, r[1] + 1 > lead2 ? r[1] + 1 - lead2 : 0,
                                 r[0] + 1 > lead1 ? r[0] + 1 - lead1 : 0});
  const size_t reach = r[0] + r[1] + r[2] + 4;
  // Output x reads input entries up to x + reach - 1.
  const size_t B = feed && feed->chunk ? feed->chunk : width;
  size_t filled = feed && feed->fill ? 0 : width;
  bool inside = false;
  for (size_t x = 0; x < width;) {
    const size_t xe = std::min(width, x + B);
    if (filled < width && filled < xe + reach - 1) {
      const size_t to = std::min(width, (xe + reach - 1 + B - 1) / B * B);
      feed->fill(feed->context, filled, to);
      filled = to;
    }
    const size_t x0 = x;
    for (; x < xe; ++x) {
      if (x == begin) inside = p3[0].next == x && p2[0].next == x + lead2 && p1[0].next == x + lead1;
      if (inside && x >= begin && x + reach <= width) break;
      output(x);
    }
    // Away from both ends: the outputs up to the chunk's end or the last unclamped one.
    if (x < xe) {
      const size_t stop = std::min(xe, width - reach + 1);
      for (size_t k = 0; k < K; ++k) steps_inside(p1[k], p2[k], p3[k], x, stop);
      for (x = stop; x < xe; ++x) output(x);
    }
    if (feed && feed->drain) feed->drain(feed->context, x0, xe);
  }
}

// Several channels' passes in one loop: each step's running sums wait on the step before (an add, then a
// subtract), and one channel alone left the loop waiting on that chain and on its own index arithmetic, which
// the channels now share. All channels in one group at the widest level; narrower ones keep a group per channel,
// whose sums fill their registers already.
template <size_t N>
BLUR_INLINE void box_lanes(const float* in, float* out, size_t width, size_t channels, const size_t* r, float* ring,
                           const BoxLanesFeed* feed) {
  const size_t step = channels * 16;
  const auto run = [&](auto gc, auto kc) BLUR_INLINE_LAMBDA {
    box_lanes_groups<N, decltype(gc)::value, decltype(kc)::value>(in, out, step, width, r, ring, feed);
  };
  using std::integral_constant;
  if constexpr (N == 16) {
    switch (channels) {
      case 1: run(integral_constant<size_t, 1>(), integral_constant<size_t, 1>()); break;
      case 2: run(integral_constant<size_t, 2>(), integral_constant<size_t, 1>()); break;
      case 3: run(integral_constant<size_t, 3>(), integral_constant<size_t, 1>()); break;
      default: run(integral_constant<size_t, 4>(), integral_constant<size_t, 1>()); break;
    }
  } else {
    switch (channels) {
      case 1: run(integral_constant<size_t, 1>(), integral_constant<size_t, 1>()); break;
      case 2: run(integral_constant<size_t, 1>(), integral_constant<size_t, 2>()); break;
      case 3: run(integral_constant<size_t, 1>(), integral_constant<size_t, 3>()); break;
      default: run(integral_constant<size_t, 1>(), integral_constant<size_t, 4>()); break;
    }
  }
}

// Elements 0 .. E/2 - 1 of a and b interleaved (a[0], b[0], a[1], b[1], ...), and the upper halves likewise.
template <class V, size_t E, size_t... I>
BLUR_INLINE V zip_low_of(const V& a, const V& b, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, b, ((I % 2) * E + I / 2)...);
}
template <class V, size_t E, size_t... I>
BLUR_INLINE V zip_high_of(const V& a, const V& b, std::index_sequence<I...>) {
  return __builtin_shufflevector(a, b, ((I % 2) * E + E / 2 + I / 2)...);
}
// E vectors of E elements become their transpose: log2 E rounds, each interleaving vector i with vector i + E / 2.
template <class V, size_t E>
BLUR_INLINE void transpose_elements(V* v) {
  for (size_t round = 1; round < E; round *= 2) {
    V w[E];
    for (size_t i = 0; i < E / 2; ++i) {
      w[2 * i] = zip_low_of<V, E>(v[i], v[i + E / 2], std::make_index_sequence<E>());
      w[2 * i + 1] = zip_high_of<V, E>(v[i], v[i + E / 2], std::make_index_sequence<E>());
    }
    for (size_t i = 0; i < E; ++i) v[i] = w[i];
  }
}
template <size_t N>
BLUR_INLINE void transpose(typename Vec<N>::f* v) {
  transpose_elements<typename Vec<N>::f, N>(v);
}

// The box passes' rows side by side and back, N rows by N columns at a time: one vector load or store per row or
// column of a block (4 x 4 blocks took several times the instructions at the wider levels).
template <size_t N>
BLUR_INLINE void lanes_from_rows(const float* const* rows, size_t n, float* lanes, size_t step) {
  using F = typename Vec<N>::f;
  constexpr size_t L = 16;
  size_t x = 0;
  for (; x + N <= n; x += N)
    for (size_t g = 0; g < L; g += N) {
      F v[N];
      for (size_t i = 0; i < N; ++i) v[i] = rows[g + i] ? load<F>(rows[g + i] + x) : splat<N>(0.0f);
      transpose<N>(v);
      for (size_t i = 0; i < N; ++i) store(lanes + (x + i) * step + g, v[i]);
    }
  for (; x < n; ++x)
    for (size_t l = 0; l < L; ++l) lanes[x * step + l] = rows[l] ? rows[l][x] : 0.0f;
}

// One vector to p (aligned to its size) with a store that bypasses the cache. The wider levels' intrinsics cannot
// be inlined into these loops, which take on a level's target only once inlined into its entry points: clang has
// a generic streaming store, and GCC is given the instruction.
template <size_t N>
BLUR_INLINE void stream_vector(void* p, const typename Vec<N>::f& v) {
  using F = typename Vec<N>::f;
  if constexpr (N == 4) {
    _mm_stream_ps(static_cast<float*>(p), reinterpret_cast<__m128>(v));
  } else {
#if defined(__clang__)
    __builtin_nontemporal_store(v, static_cast<F*>(p));
#else
    asm("vmovntps %1, %0" : "=m"(*static_cast<F*>(p)) : "v"(v));
#endif
  }
}

template <size_t N>
BLUR_INLINE void stream_copy(void* dst, const void* src, size_t bytes) {
  using F = typename Vec<N>::f;
  constexpr size_t V = sizeof(F);
  auto* d = static_cast<char*>(dst);
  const auto* s = static_cast<const char*>(src);
  // Plain stores up to the first whole vector of dst, whole vectors, plain stores for the rest.
  const size_t head = std::min(bytes, (V - reinterpret_cast<uintptr_t>(d) % V) % V);
  std::memcpy(d, s, head);
  size_t i = head;
  for (; i + V <= bytes; i += V) stream_vector<N>(d + i, load<F>(s + i));
  std::memcpy(d + i, s + i, bytes - i);
}

template <size_t N>
BLUR_INLINE void rows_from_lanes(const float* lanes, size_t n, size_t step, float* const* rows, bool stream) {
  using F = typename Vec<N>::f;
  using F4 = typename Vec<4>::f;
  constexpr size_t L = 16;
  size_t x = 0;
  for (; x + N <= n; x += N)
    for (size_t g = 0; g < L; g += N) {
      F v[N];
      for (size_t i = 0; i < N; ++i) v[i] = load<F>(lanes + (x + i) * step + g);
      transpose<N>(v);
      // Written out per row, so that the block stays in registers.
#pragma GCC unroll 16
      for (size_t i = 0; i < N; ++i) {
        if (!rows[g + i]) continue;
        if (!stream) {
          store(rows[g + i] + x, v[i]);
          continue;
        }
        float* to = rows[g + i] + x;
        if (reinterpret_cast<uintptr_t>(to) % sizeof(F) == 0) {
          stream_vector<N>(to, v[i]);
          continue;
        }
        // Four lanes at a time where the row is aligned only that far, from a copy: taking the address of v[i]
        // itself kept every vector of the block in memory.
        float lanes_i[N];
        store(lanes_i, v[i]);
        for (size_t k = 0; k < N; k += 4) stream_vector<4>(to + k, load<F4>(lanes_i + k));
      }
    }
  for (; x < n; ++x)
    for (size_t l = 0; l < L; ++l)
      if (rows[l]) rows[l][x] = lanes[x * step + l];
}

template <size_t N>
BLUR_INLINE void add_row(float* sum, const float* s, size_t n) {
  using F = typename Vec<N>::f;
  size_t x = 0;
  for (; x + N <= n; x += N) store(sum + x, load<F>(sum + x) + load<F>(s + x));
  for (; x < n; ++x) sum[x] += s[x];
}

template <size_t N>
BLUR_INLINE void box_step(float* sum, const float* add, const float* sub, const float* invs, float* out, size_t n) {
  using F = typename Vec<N>::f;
  const float inv = invs[0];
  const F vinv = load<F>(invs);
  size_t x = 0;
  for (; x + N <= n; x += N) {
    const F sv = load<F>(sum + x);
    store(out + x, sv * vinv);
    store(sum + x, (sv + load<F>(add + x)) - load<F>(sub + x));
  }
  for (; x < n; ++x) {
    out[x] = sum[x] * inv;
    sum[x] = (sum[x] + add[x]) - sub[x];
  }
}

template <size_t N>
BLUR_INLINE void box_step_carry(float* sum, const float* add, const float* sub, const float* invs, float* out,
                                float* carry, size_t n) {
  using F = typename Vec<N>::f;
  const float inv = invs[0];
  const F vinv = load<F>(invs);
  size_t x = 0;
  for (; x + N <= n; x += N) {
    const F sv = load<F>(sum + x), a = load<F>(add + x);
    store(out + x, sv * vinv);
    store(carry + x, load<F>(carry + x) + a);
    store(sum + x, (sv + a) - load<F>(sub + x));
  }
  for (; x < n; ++x) {
    out[x] = sum[x] * inv;
    carry[x] += add[x];
    sum[x] = (sum[x] + add[x]) - sub[x];
  }
}

// Channel c of one packed pixel as a fraction: fraction's steps on one lane.
BLUR_INLINE float pixel_fraction(uint64_t p, int c) {
  const float f = static_cast<float>(static_cast<int32_t>((p >> (16 * c)) & 0xFFFF));
  return f * (1.0f / 65536.0f) + f * static_cast<float>(1.0 / (65535.0 * 65536.0));
}

// N packed pixels as two vectors of 32-bit lanes, lane i of pixel i: the low halves (red, green) and the high
// halves (blue, alpha), picked apart with one shuffle each. Shifting and masking every channel out of 64-bit
// lanes took two vectors' worth of operations per channel, and a narrowing shuffle besides.
template <size_t N>
struct PixelHalves {
  typename Vec<N>::u32 lo, hi;
};
// The halves of the N pixels held by a (the first N / 2) and b.
template <size_t N, size_t... I>
BLUR_INLINE PixelHalves<N> halves_of(const typename Vec<N>::u32& a, const typename Vec<N>::u32& b,
                                     std::index_sequence<I...>) {
  return {__builtin_shufflevector(a, b, (2 * I)...), __builtin_shufflevector(a, b, (2 * I + 1)...)};
}
template <size_t N>
BLUR_INLINE PixelHalves<N> pixel_halves(const Rgba16* px) {
  using U = typename Vec<N>::u32;
  return halves_of<N>(load<U>(px), load<U>(px + N / 2), std::make_index_sequence<N>());
}

// 16-bit values as fractions (each exact as an int and as a float). v / 65535 is v / 2^16 + v / (2^16 (2^16 - 1)):
// the first term is exact and the second, rounded once, is far too small to move the sum across a rounding
// boundary, so the sum rounds to the quotient for every 16-bit v (the tests try them all). Two multiplies and an
// add cost a fraction of a vector division (no single multiplier rounds to the quotient for all of them).
template <size_t N>
BLUR_INLINE typename Vec<N>::f fraction(const typename Vec<N>::u32& v) {
  using F = typename Vec<N>::f;
  using I = typename Vec<N>::i;
  const F f = __builtin_convertvector(reinterpret_cast<I>(v), F);
  return f * splat<N>(1.0f / 65536.0f) + f * splat<N>(static_cast<float>(1.0 / (65535.0 * 65536.0)));
}

// Whether the alpha of every pixel met is full, from the high halves ANDed together and whole pixels ANDed
// together.
template <size_t N>
BLUR_INLINE bool alpha_full(const typename Vec<N>::u32& all, uint64_t all_one) {
  for (size_t i = 0; i < N; ++i) all_one &= uint64_t{all[i]} << 32 | 0xFFFFFFFFu;
  return (all_one >> 48) == 0xFFFF;
}

// The high halves ANDed together on the way tell whether every alpha is full (the top 16 bits of each).
template <size_t N>
BLUR_INLINE bool fractions(const Rgba16* px, size_t n, float* const* rows) {
  using U = typename Vec<N>::u32;
  U all = ~U{};
  uint64_t all_one = ~uint64_t{0};
  size_t x = 0;
  for (; x + N <= n; x += N) {
    const PixelHalves<N> h = pixel_halves<N>(px + x);
    all &= h.hi;
    store(rows[0] + x, fraction<N>(h.lo & 0xFFFF));
    store(rows[1] + x, fraction<N>(h.lo >> 16));
    store(rows[2] + x, fraction<N>(h.hi & 0xFFFF));
  }
  // The last few one at a time with the same steps on one lane: the runs the blur loads are often a few pixels
  // long (the edges of its windows), and gathering them into a vector through memory stalled every such run on a
  // store that a wider load could not take over.
  for (; x < n; ++x) {
    const uint64_t p = load<uint64_t>(px + x);
    all_one &= p;
    for (int c = 0; c < 3; ++c) rows[c][x] = pixel_fraction(p, c);
  }
  return alpha_full<N>(all, all_one);
}

// fractions for 16 rows at once, laid side by side: the pixels of the rows are transposed as whole 64-bit
// pixels (N / 2 to a vector), and each vector of N lanes then comes apart into its colours as in fractions
// (or, Premultiplied, into its colours times its alpha and the alpha, as in premultiplied_fractions).
// Writing the colours out row by row and transposing each plane after took more shuffles and a round trip
// through memory.
template <size_t N, bool Premultiplied = false>
BLUR_INLINE bool lanes_from_pixels(const Rgba16* const* rows, const Rgba16* const* next, size_t first, size_t n,
                                   size_t readable, float* const* lanes, size_t step) {
  using Q = typename Vec<N>::u64;
  using U = typename Vec<N>::u32;
  constexpr size_t L = 16, E = N / 2, G = L / E;
  // A missing row reads as black with a full alpha, so that it leaves the alpha test alone.
  constexpr uint64_t NONE = uint64_t{0xFFFF} << 48;
  Q none;
  for (size_t i = 0; i < E; ++i) none[i] = NONE;
  U all = ~U{};
  // The rows' E pixels from p (from rows[l] + p).
  const auto load_rows = [&](Q* v, size_t p) BLUR_INLINE_LAMBDA {
    for (size_t l = 0; l < L; ++l) v[l] = rows[l] ? load<Q>(rows[l] + p) : none;
  };
  // Pixels skip .. skip + count - 1 of the E whose rows are in v, to entries at .. at + count - 1.
  const auto block = [&](Q* v, size_t skip, size_t count, size_t at) BLUR_INLINE_LAMBDA {
    // Group g's vector i becomes pixel i of rows g E .. g E + E - 1.
    for (size_t g = 0; g < G; ++g) transpose_elements<Q, E>(v + g * E);
    for (size_t i = skip; i < skip + count; ++i)
      for (size_t m = 0; m < G / 2; ++m) {
        const PixelHalves<N> h = halves_of<N>(reinterpret_cast<U>(v[2 * m * E + i]),
                                              reinterpret_cast<U>(v[(2 * m + 1) * E + i]),
                                              std::make_index_sequence<N>());
        all &= h.hi;
        const size_t to = (at + i - skip) * step + m * N;
        if constexpr (Premultiplied) {
          const auto a = fraction<N>(h.hi >> 16);
          store(lanes[0] + to, fraction<N>(h.lo & 0xFFFF) * a);
          store(lanes[1] + to, fraction<N>(h.lo >> 16) * a);
          store(lanes[2] + to, fraction<N>(h.hi & 0xFFFF) * a);
          store(lanes[3] + to, a);
        } else {
          store(lanes[0] + to, fraction<N>(h.lo & 0xFFFF));
          store(lanes[1] + to, fraction<N>(h.lo >> 16));
          store(lanes[2] + to, fraction<N>(h.hi & 0xFFFF));
        }
      }
  };
  size_t x = 0;
  for (; x + E <= n; x += E) {
    // Each path its own vectors: one array indexed by a count known only at run time went through memory in
    // every path.
    Q v[L];
    load_rows(v, first + x);
    for (size_t l = 0; l < L; ++l)
      if (next[l]) __builtin_prefetch(next[l] + first + x);
    block(v, 0, E, x);
  }
  if (x < n) {
    // The last few, and the short runs at a window's edges, as whole vectors that the rows hold around them: one
    // at a time, or gathered into vectors through memory, they cost several times their share.
    const size_t p = first + x, count = n - x;
    Q v[L];
    if (readable >= E) {
      const size_t from = std::min(p, readable - E);
      load_rows(v, from);
      for (size_t l = 0; l < L; ++l)
        if (next[l]) __builtin_prefetch(next[l] + from);
      block(v, p - from, count, x);
    } else {
      for (size_t l = 0; l < L; ++l) {
        v[l] = none;
        // A fixed count of steps: a loop over the count left became a call to copy memory.
        if (rows[l])
#pragma GCC unroll 8
          for (size_t i = 0; i < E; ++i)
            if (i < count) v[l][i] = load<uint64_t>(rows[l] + p + i);
      }
      block(v, 0, count, x);
    }
  }
  return alpha_full<N>(all, ~uint64_t{0});
}

template <size_t N>
BLUR_INLINE void premultiplied_fractions(const Rgba16* px, size_t n, float* const* rows) {
  using F = typename Vec<N>::f;
  size_t x = 0;
  for (; x + N <= n; x += N) {
    const PixelHalves<N> h = pixel_halves<N>(px + x);
    const F a = fraction<N>(h.hi >> 16);
    store(rows[0] + x, fraction<N>(h.lo & 0xFFFF) * a);
    store(rows[1] + x, fraction<N>(h.lo >> 16) * a);
    store(rows[2] + x, fraction<N>(h.hi & 0xFFFF) * a);
    store(rows[3] + x, a);
  }
  for (; x < n; ++x) {
    const uint64_t p = load<uint64_t>(px + x);
    const float a = pixel_fraction(p, 3);
    for (int c = 0; c < 3; ++c) rows[c][x] = pixel_fraction(p, c) * a;
    rows[3][x] = a;
  }
}

// quantize16 on N lanes: x > 0 ? x : 0 (NaN gives 0), then c < 1 ? c : 1, then (int)(c * 65535 + 0.5), which is
// at most 65535.
template <size_t N>
BLUR_INLINE typename Vec<N>::u32 quantized(const typename Vec<N>::f& x) {
  using F = typename Vec<N>::f;
  using I = typename Vec<N>::i;
  using U = typename Vec<N>::u32;
  const F zero = splat<N>(0.0f), one = splat<N>(1.0f);
  const F c0 = x > zero ? x : zero;
  const F c = c0 < one ? c0 : one;
  return reinterpret_cast<U>(__builtin_convertvector(c * splat<N>(65535.0f) + splat<N>(0.5f), I));
}

// N pixels from their low halves (red | green << 16) and high halves (blue | alpha << 16), interleaved with one
// shuffle per vector stored: widening each channel to 64-bit lanes and shifting it into place took three times
// the operations.
template <size_t N>
BLUR_INLINE void store_pixels(Rgba16* px, const typename Vec<N>::u32& lo, const typename Vec<N>::u32& hi,
                              bool stream = false) {
  using U = typename Vec<N>::u32;
  using F = typename Vec<N>::f;
  const U first = zip_low_of<U, N>(lo, hi, std::make_index_sequence<N>());
  const U second = zip_high_of<U, N>(lo, hi, std::make_index_sequence<N>());
  if (stream) {
    stream_vector<N>(px, reinterpret_cast<F>(first));
    stream_vector<N>(px + N / 2, reinterpret_cast<F>(second));
  } else {
    store(px, first);
    store(px + N / 2, second);
  }
}

template <size_t N>
BLUR_INLINE void opaque_pixels(const float* const* rows, size_t n, Rgba16* px, bool stream) {
  using F = typename Vec<N>::f;
  // N pixels are two whole vectors: where px starts on a vector, every group of them does.
  stream = stream && reinterpret_cast<uintptr_t>(px) % sizeof(F) == 0;
  size_t x = 0;
  for (; x + N <= n; x += N) {
    const auto lo = quantized<N>(load<F>(rows[0] + x)) | quantized<N>(load<F>(rows[1] + x)) << 16;
    const auto hi = quantized<N>(load<F>(rows[2] + x)) | 0xFFFF0000u;
    store_pixels<N>(px + x, lo, hi, stream);
  }
  for (; x < n; ++x) px[x] = Rgba16{quantize16(rows[0][x]), quantize16(rows[1][x]), quantize16(rows[2][x]), 65535};
}

// quantize16 clamps to [0, 1] just as clamp01 does (NaN to 0 as well), so clamp01 before it changes nothing.
template <size_t N>
BLUR_INLINE void translucent_pixels(const float* const* rows, size_t n, Rgba16* px, bool stream) {
  using F = typename Vec<N>::f;
  using I = typename Vec<N>::i;
  stream = stream && reinterpret_cast<uintptr_t>(px) % sizeof(F) == 0;
  size_t x = 0;
  for (; x + N <= n; x += N) {
    const F a = load<F>(rows[3] + x);
    const I keep = a > splat<N>(0.000001f);
    typename Vec<N>::u32 q[3];
    for (int c = 0; c < 3; ++c) {
      const F v = load<F>(rows[c] + x) / a;
      q[c] = quantized<N>(reinterpret_cast<F>(reinterpret_cast<I>(v) & keep));
    }
    store_pixels<N>(px + x, q[0] | q[1] << 16, q[2] | quantized<N>(a) << 16, stream);
  }
  for (; x < n; ++x) {
    const float a = rows[3][x];
    Rgba16 o;
    for (int c = 0; c < 3; ++c) o[c] = quantize16(a > 0.000001f ? clamp01(rows[c][x] / a) : 0.0f);
    o.a = quantize16(a);
    px[x] = o;
  }
}

// clamp01 on N lanes: x > 0 ? (x < 1 ? x : 1) : 0 (NaN gives 0).
template <size_t N>
BLUR_INLINE typename Vec<N>::f clamped01(const typename Vec<N>::f& x) {
  using F = typename Vec<N>::f;
  using I = typename Vec<N>::i;
  const F one = splat<N>(1.0f);
  const F c0 = reinterpret_cast<F>(reinterpret_cast<I>(x) & (x > splat<N>(0.0f)));
  const I below = c0 < one;
  return reinterpret_cast<F>((reinterpret_cast<I>(c0) & below) | (reinterpret_cast<I>(one) & ~below));
}

template <size_t N>
BLUR_INLINE void combined_pixels(const float* const* rows, const Rgba16* src, size_t n, bool translucent,
                                 bool high_pass, float amount, float threshold, Rgba16* px) {
  using F = typename Vec<N>::f;
  using I = typename Vec<N>::i;
  using U = typename Vec<N>::u32;
  const auto scalar = [&](float o, float p) {
    if (high_pass) return clamp01(o - p + 0.5f);
    const float d = o - p;
    return threshold > std::fabs(d) ? o : clamp01(o + d * amount);
  };
  size_t x = 0;
  for (; x + N <= n; x += N) {
    const PixelHalves<N> s = pixel_halves<N>(src + x);
    const U sources[3] = {s.lo & 0xFFFF, s.lo >> 16, s.hi & 0xFFFF};
    F a{};
    I keep{};
    if (translucent) {
      a = load<F>(rows[3] + x);
      keep = a > splat<N>(0.000001f);
    }
    U q[3];
    for (int c = 0; c < 3; ++c) {
      F v = load<F>(rows[c] + x);
      if (translucent) v = reinterpret_cast<F>(reinterpret_cast<I>(clamped01<N>(v / a)) & keep);
      const F o = fraction<N>(sources[c]);
      F r;
      if (high_pass) {
        r = clamped01<N>(o - v + splat<N>(0.5f));
      } else {
        const F d = o - v;
        const F mag = reinterpret_cast<F>(reinterpret_cast<I>(d) & splat_int<N>(0x7FFFFFFF));
        const I small = splat<N>(threshold) > mag;
        const F sharp = clamped01<N>(o + d * splat<N>(amount));
        r = reinterpret_cast<F>((reinterpret_cast<I>(o) & small) | (reinterpret_cast<I>(sharp) & ~small));
      }
      q[c] = quantized<N>(r);
    }
    // The alpha stays the source's.
    store_pixels<N>(px + x, q[0] | q[1] << 16, q[2] | (s.hi & 0xFFFF0000u));
  }
  for (; x < n; ++x) {
    const Rgba16 s = src[x];
    Rgba16 o;
    const float a = translucent ? rows[3][x] : 1.0f;
    for (int c = 0; c < 3; ++c) {
      float v = rows[c][x];
      if (translucent) v = a > 0.000001f ? clamp01(v / a) : 0.0f;
      o[c] = quantize16(scalar(static_cast<float>(s[c]) / 65535.0f, v));
    }
    o.a = s.a;
    px[x] = o;
  }
}

// The entry points of one level: each is the shared loop compiled for that level's target.
#define BLUR_LEVEL(NAME, ISA, ATTR, N)                                                                            \
  ATTR void NAME##_weighted_rows_sum(const float* const* rows, const float* k, size_t taps, float* out,         \
                                     size_t n) {                                                                \
    weighted_rows_sum<N>(rows, k, taps, out, n);                                                                \
  }                                                                                                             \
  ATTR void NAME##_weighted_rows_block(const float* const* rows, const float* k, size_t taps, float* const* out,  \
                                      size_t outs, size_t n) {                                                  \
    weighted_rows_block<N>(rows, k, taps, out, outs, n);                                                        \
  }                                                                                                             \
  ATTR void NAME##_weighted_lanes(const float* lanes, const float* k, size_t taps, float* out, size_t n) {         \
    weighted_lanes<N>(lanes, k, taps, out, n);                                                                  \
  }                                                                                                             \
  ATTR void NAME##_box_lanes(const float* in, float* out, size_t width, size_t channels, const size_t* r,       \
                             float* ring, const BoxLanesFeed* feed) {                                           \
    box_lanes<N>(in, out, width, channels, r, ring, feed);                                                      \
  }                                                                                                             \
  ATTR void NAME##_lanes_from_rows(const float* const* rows, size_t n, float* lanes, size_t step) {             \
    lanes_from_rows<N>(rows, n, lanes, step);                                                                   \
  }                                                                                                             \
  ATTR void NAME##_rows_from_lanes(const float* lanes, size_t n, size_t step, float* const* rows, bool stream) { \
    rows_from_lanes<N>(lanes, n, step, rows, stream);                                                           \
  }                                                                                                             \
  ATTR void NAME##_stream_copy(void* dst, const void* src, size_t bytes) { stream_copy<N>(dst, src, bytes); }    \
  ATTR void NAME##_add_row(float* sum, const float* s, size_t n) { add_row<N>(sum, s, n); }                      \
  ATTR void NAME##_box_step(float* sum, const float* add, const float* sub, const float* invs, float* out,      \
                            size_t n) {                                                                         \
    box_step<N>(sum, add, sub, invs, out, n);                                                                   \
  }                                                                                                             \
  ATTR void NAME##_box_step_carry(float* sum, const float* add, const float* sub, const float* invs, float* out,   \
                                  float* carry, size_t n) {                                                     \
    box_step_carry<N>(sum, add, sub, invs, out, carry, n);                                                      \
  }                                                                                                             \
  ATTR bool NAME##_fractions(const Rgba16* px, size_t n, float* const* rows) { return fractions<N>(px, n, rows); } \
  ATTR bool NAME##_lanes_from_pixels(const Rgba16* const* rows, const Rgba16* const* next, size_t first, size_t n, \
                                     size_t readable, float* const* lanes, size_t step) {                       \
    return lanes_from_pixels<N>(rows, next, first, n, readable, lanes, step);                                   \
  }                                                                                                             \
  ATTR void NAME##_premultiplied_lanes_from_pixels(const Rgba16* const* rows, const Rgba16* const* next,         \
                                                   size_t first, size_t n, size_t readable, float* const* lanes, \
                                                   size_t step) {                                               \
    lanes_from_pixels<N, true>(rows, next, first, n, readable, lanes, step);                                    \
  }                                                                                                             \
  ATTR void NAME##_premultiplied_fractions(const Rgba16* px, size_t n, float* const* rows) {                     \
    premultiplied_fractions<N>(px, n, rows);                                                                    \
  }                                                                                                             \
  ATTR void NAME##_translucent_pixels(const float* const* rows, size_t n, Rgba16* px, bool stream) {            \
    translucent_pixels<N>(rows, n, px, stream);                                                                 \
  }                                                                                                             \
  ATTR void NAME##_combined_pixels(const float* const* rows, const Rgba16* src, size_t n, bool translucent,       \
                                   bool high_pass, float amount, float threshold, Rgba16* px) {                 \
    combined_pixels<N>(rows, src, n, translucent, high_pass, amount, threshold, px);                             \
  }                                                                                                             \
  ATTR void NAME##_opaque_pixels(const float* const* rows, size_t n, Rgba16* px, bool stream) {                   \
    opaque_pixels<N>(rows, n, px, stream);                                                                      \
  }                                                                                                             \
  const BlurKernels NAME{ISA,                    N == 16,                                                   \
                         NAME##_weighted_rows_sum, NAME##_weighted_rows_block, NAME##_weighted_lanes,            \
                         NAME##_box_lanes,       NAME##_lanes_from_rows,   NAME##_rows_from_lanes,               \
                         NAME##_stream_copy,     NAME##_add_row,           NAME##_box_step,                      \
                         NAME##_box_step_carry,  NAME##_fractions,         NAME##_premultiplied_fractions,       \
                         NAME##_translucent_pixels, NAME##_combined_pixels, NAME##_opaque_pixels,  \
                         NAME##_lanes_from_pixels, NAME##_premultiplied_lanes_from_pixels};

BLUR_LEVEL(sse2, BlurIsa::Sse2, , 4)
BLUR_LEVEL(avx2, BlurIsa::Avx2, __attribute__((target("avx2"))), 8)
BLUR_LEVEL(avx512, BlurIsa::Avx512, __attribute__((target("avx512f"))), 16)

#undef BLUR_LEVEL
#undef BLUR_INLINE
#undef BLUR_INLINE_LAMBDA

}  // namespace

bool blur_isa_supported(BlurIsa isa) {
  switch (isa) {
    case BlurIsa::Sse2:
      return true;
    case BlurIsa::Avx2:
      return __builtin_cpu_supports("avx2");
    case BlurIsa::Avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
}

const BlurKernels& blur_kernels(BlurIsa isa) {
  switch (isa) {
    case BlurIsa::Avx512:
      return avx512;
    case BlurIsa::Avx2:
      return avx2;
    case BlurIsa::Sse2:
      break;
  }
  return sse2;
}

const BlurKernels& blur_kernels() {
  static const BlurKernels& best = blur_isa_supported(BlurIsa::Avx512) ? avx512
                                   : blur_isa_supported(BlurIsa::Avx2) ? avx2
                                                                       : sse2;
  return best;
}

}  // namespace filter_impl
