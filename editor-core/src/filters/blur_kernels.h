#pragma once
// The inner loops of the Gaussian blur and of its conversions, built once per vector width and picked at run time
// by what the processor offers. Every level does the same single-precision operations per sample in the same
// order, so all levels give the same bits; they differ only in how many samples one instruction handles.
#include <cstddef>

#include "raster/tile.h"

namespace filter_impl {

enum class BlurIsa { Sse2, Avx2, Avx512 };

// How box_lanes gets its input and hands on its outputs a part at a time. fill(context, x0, x1) must put input
// entries x0 .. x1 - 1 in place; it is called for consecutive ranges from 0, each ending at a multiple of chunk
// or at the width, before the passes read any entry of it. drain(context, x0, x1) is called for consecutive
// ranges of chunk outputs from 0 (the last may be shorter), once they are written. Either may be null.
struct BoxLanesFeed {
  void (*fill)(void* context, size_t x0, size_t x1) = nullptr;
  void (*drain)(void* context, size_t x0, size_t x1) = nullptr;
  void* context = nullptr;
  size_t chunk = 256;
};

struct BlurKernels {
  BlurIsa isa = BlurIsa::Sse2;
  // Whether rows along which the exact kernel runs are made sooner side by side (lanes_from_rows, weighted_lanes,
  // rows_from_lanes) than one at a time (weighted_rows_sum over shifted loads): only where a vector holds all 16
  // rows are the two transposes cheap enough.
  bool rows_side_by_side = false;
  // out[x] = k[0] * rows[0][x] + k[1] * rows[1][x] + ..., the terms added in tap order; ks holds the weights
  // spread (spread_weights).
  void (*weighted_rows_sum)(const float* const* rows, const float* ks, size_t taps, float* out, size_t n) = nullptr;
  // weighted_rows_sum for `outs` rows at once, output o over rows[o .. o + taps - 1]: out[o][x] = k[0] *
  // rows[o][x] + k[1] * rows[o + 1][x] + ..., the terms added in tap order. Each input row is loaded once for
  // every output it reaches (when outs is WEIGHTED_BLOCK and taps odd up to 19; otherwise row by row).
  void (*weighted_rows_block)(const float* const* rows, const float* ks, size_t taps, float* const* out, size_t outs,
                              size_t n) = nullptr;
  // The same sums along rows laid side by side (lanes_from_rows): out[x * 16 + l] = k[0] * lanes[x * 16 + l] +
  // k[1] * lanes[(x + 1) * 16 + l] + ... for x < n, from n + taps - 1 entries of lanes.
  void (*weighted_lanes)(const float* lanes, const float* ks, size_t taps, float* out, size_t n) = nullptr;
  // Three running-sum box means of radii r[0], r[1], r[2] one after another along x over 16 interleaved rows of
  // each of `channels` planes (up to 4): in and out hold [x][channel][lane]; ring has room for
  // box_lanes_ring_floats(r, channels) floats, through which each pass hands its samples to the next. out may be
  // in itself when r[0] <= r[1] + r[2] + 2: the first pass then reads every entry before the last writes it.
  // With a feed, the input is filled and the outputs drained a chunk at a time as the passes go (see
  // BoxLanesFeed); without one, the whole input is there at the start.
  void (*box_lanes)(const float* in, float* out, size_t width, size_t channels, const size_t* r, float* ring,
                    const BoxLanesFeed* feed) = nullptr;
  // Rows side by side: lanes[x * step + l] = rows[l][x] for x < n and the 16 rows (a null row reads as zeros).
  void (*lanes_from_rows)(const float* const* rows, size_t n, float* lanes, size_t step) = nullptr;
  // And back: rows[l][x] = lanes[x * step + l] for x < n (a null row is left out). With `stream` (every row
  // 16-byte aligned) whole groups of four go out with stores that bypass the cache, ordered only by a later fence
  // (a whole vector at once where the row allows).
  void (*rows_from_lanes)(const float* lanes, size_t n, size_t step, float* const* rows, bool stream) = nullptr;
  // dst[0 .. bytes) = src[0 .. bytes), with stores that bypass the cache, ordered only by a later fence: whole
  // vectors where dst allows (a 64-byte store writes a whole line at once, which took half the time of four 16-byte
  // ones), the rest with plain stores.
  void (*stream_copy)(void* dst, const void* src, size_t bytes) = nullptr;
  // sum[x] += s[x].
  void (*add_row)(float* sum, const float* s, size_t n) = nullptr;
  // One row of a column running sum: out[x] = sum[x] * inv, then sum[x] = (sum[x] + add[x]) - sub[x]; invs is
  // inv spread.
  void (*box_step)(float* sum, const float* add, const float* sub, const float* invs, float* out,
                   size_t n) = nullptr;
  // box_step that also adds the entering row to a second sum: carry[x] += add[x].
  void (*box_step_carry)(float* sum, const float* add, const float* sub, const float* invs, float* out,
                         float* carry, size_t n) = nullptr;
  // Pixels to fractions: rows[c][x] = p[c] / 65535 for the three colours. Returns whether every alpha is 65535.
  bool (*fractions)(const Rgba16* px, size_t n, float* const* rows) = nullptr;
  // Pixels to premultiplied fractions: rows[3][x] = a = p.a / 65535, rows[c][x] = (p[c] / 65535) * a.
  void (*premultiplied_fractions)(const Rgba16* px, size_t n, float* const* rows) = nullptr;
  // Premultiplied fractions to pixels, as the filters unpremultiply and quantise them: colour c is
  // quantize16(a > 0.000001 ? clamp01(rows[c][x] / a) : 0) for the alpha a = rows[3][x], the alpha quantize16(a).
  // `stream` as for opaque_pixels.
  void (*translucent_pixels)(const float* const* rows, size_t n, Rgba16* px, bool stream) = nullptr;
  // Blurred samples combined with the layer's pixels src into pixels, as High Pass (high_pass) and Unsharp Mask
  // do: with `translucent` each colour p is first unpremultiplied (a > 0.000001 ? clamp01(p / a) : 0 for the
  // alpha a = rows[3][x]); o = src[x][c] / 65535; High Pass makes clamp01(o - p + 0.5), Unsharp Mask
  // threshold > |o - p| ? o : clamp01(o + (o - p) * amount); then quantize16. The alpha stays src's.
  void (*combined_pixels)(const float* const* rows, const Rgba16* src, size_t n, bool translucent, bool high_pass,
                          float amount, float threshold, Rgba16* px) = nullptr;
  // Fractions to opaque pixels: {quantize16(rows[0][x]), quantize16(rows[1][x]), quantize16(rows[2][x]), 65535}.
  // With `stream` (px on a vector's boundary) whole vectors go out with stores that bypass the cache, ordered only
  // by a later fence.
  void (*opaque_pixels)(const float* const* rows, size_t n, Rgba16* px, bool stream) = nullptr;
  // fractions for 16 rows at once, laid side by side as lanes_from_rows lays them: lanes[c][x * step + l] =
  // rows[l][first + x][c] / 65535 for the three colours and x < n (a null row reads as black). Pixels 0 ..
  // readable - 1 of every row may be read (readable >= first + n), so that short runs are read as whole vectors.
  // Returns whether every alpha laid out is 65535.
  // next: the 16 rows the caller asks for after these (any may be null), whose same pixels are fetched into the
  // cache as these are read.
  bool (*lanes_from_pixels)(const Rgba16* const* rows, const Rgba16* const* next, size_t first, size_t n,
                            size_t readable, float* const* lanes, size_t step) = nullptr;
  // lanes_from_pixels as premultiplied_fractions: lanes[3] holds the alphas and lanes[c] each colour times its
  // alpha (a null row reads as black with a full alpha).
  void (*premultiplied_lanes_from_pixels)(const Rgba16* const* rows, const Rgba16* const* next, size_t first,
                                          size_t n, size_t readable, float* const* lanes, size_t step) = nullptr;
};

// Outputs weighted_rows_block and weighted_lanes make at once from loads they share.
inline constexpr size_t WEIGHTED_BLOCK = 8;

// Values the inner loops multiply by, each repeated SPREAD times, so that every level reads it as a whole vector:
// a vector filled from one float at run time costs GCC one masked insert per lane in the wider levels, as much
// as a short loop's arithmetic.
inline constexpr size_t SPREAD = 16;
inline void spread_weights(const float* k, size_t n, float* out) {
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < SPREAD; ++i) out[j * SPREAD + i] = k[j];
}

// Entries of a ring between two of box_lanes' passes: the next pass of radius r reads 2 r + 2 of them at once
// (a power of two, so an index wraps with a mask).
inline size_t box_lanes_ring_entries(size_t r) {
  size_t n = 1;
  while (n < 2 * r + 2) n *= 2;
  return n;
}
inline size_t box_lanes_ring_floats(const size_t* r, size_t channels) {
  return channels * 16 * (box_lanes_ring_entries(r[1]) + box_lanes_ring_entries(r[2]));
}

// Whether this processor runs the given level (the baseline always).
bool blur_isa_supported(BlurIsa isa);
// The kernels of one level; only for a level this processor runs.
const BlurKernels& blur_kernels(BlurIsa isa);
// The kernels of the widest level this processor runs.
const BlurKernels& blur_kernels();

}  // namespace filter_impl
