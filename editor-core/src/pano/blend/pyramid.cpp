/*
 * Halves pictures with a five-tap filter and enlarges them bilinearly, the two moves between
 * neighbouring pyramid levels. Reducing runs a row pass and then a column pass, shared by planes
 * and images through Channels. Enlarging works out the column positions once and then blends four
 * source pixels per output pixel, either into a picture or a row at a time for callers that must
 * not hold the whole result. Rows run in parallel, so the callbacks must cope with concurrent
 * calls.
 */
#include "pano/blend/pyramid.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "raster/pool.h"

namespace pano::blend {

namespace {

// The taps sum to 1, so a flat area keeps its value when halved.
constexpr float K[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// Signed, since the taps reach two samples before the start; positions outside repeat the edge
// sample. n must be at least 1, or the clamp's bounds would cross.
uint64_t clamped(int64_t i, uint64_t n) { return uint64_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1)); }

// One value per pixel or three: the passes below are written once for both.
template <class V>
struct Channels;
template <>
struct Channels<float> {
  static void add(float& sum, float w, float v) { sum += w * v; }
};
template <>
struct Channels<Rgb> {
  static void add(Rgb& sum, float w, const Rgb& v) {
    for (int c = 0; c < 3; ++c) sum[c] += w * v[c];
  }
};

// Horizontal halving of rows of width w into rows of width halved(w); `weight(c, y)` multiplies each source
// sample (the mask of a masked reduce, else 1).
template <class V, class Weight>
std::vector<V> halve_rows(const std::vector<V>& src, uint64_t w, uint64_t h, Weight weight) {
  const uint64_t ow = halved(w);
  std::vector<V> out(ow * h);
  pool::parallel_for(h, [&](size_t y) {
    const V* row = src.data() + y * w;
    V* o = out.data() + y * ow;
    for (uint64_t x = 0; x < ow; ++x) {
      V sum{};
      for (int k = -2; k <= 2; ++k) {
        // Output x is centred on source 2x. For w = 5 there are three outputs, and the last reads
        // columns 2, 3, 4, 4, 4.
        const uint64_t c = clamped(int64_t(2 * x) + k, w);
        // The sum is not divided by the weights used, so a masked result is darker near holes
        // until the caller divides it by the equally reduced mask.
        Channels<V>::add(sum, K[k + 2] * weight(c, y), row[c]);
      }
      o[x] = sum;
    }
  });
  return out;
}

// Takes no weight: the row pass has already multiplied each source sample by its mask, and doing
// so again would count it twice.
template <class V>
std::vector<V> halve_columns(const std::vector<V>& src, uint64_t w, uint64_t h) {
  const uint64_t oh = halved(h);
  std::vector<V> out(w * oh);
  pool::parallel_for(oh, [&](size_t y) {
    const V* rows[5];
    for (int k = -2; k <= 2; ++k) rows[k + 2] = src.data() + clamped(int64_t(2 * y) + k, h) * w;
    V* o = out.data() + y * w;
    for (uint64_t x = 0; x < w; ++x) {
      V sum{};
      for (int k = 0; k < 5; ++k) Channels<V>::add(sum, K[k], rows[k][x]);
      o[x] = sum;
    }
  });
  return out;
}

constexpr auto unweighted = [](uint64_t, uint64_t) { return 1.0f; };

// Source position of output index i when a side is doubled: (i + 0.5) / 2 - 0.5 within the source, its two
// neighbours and the fraction between them.
struct Tap {
  // The value is read as (1 - f) of i0 plus f of i1.
  uint64_t i0, i1;
  float f;
};
Tap tap(uint64_t i, uint64_t n) {
  // With n = 4, output 1 gives 0.25 (a quarter of the way from sample 0 to 1), output 0 gives
  // -0.25, clamped to 0, and output 7 gives 3.25, clamped to 3. The step is fixed at one half
  // whatever the output size, so the target side should be that of the level this one was halved
  // from.
  const float s = std::clamp((float(i) + 0.5f) * 0.5f - 0.5f, 0.0f, float(n - 1));
  const float lo = std::floor(s);
  const uint64_t i0 = uint64_t(lo);
  // At the last sample both neighbours are the same, which keeps i1 inside the source.
  return {i0, std::min(i0 + 1, n - 1), s - lo};
}

template <class V, class Weight>
Picture<V> reduce(const Picture<V>& in, Weight weight) {
  Picture<V> out;
  out.width = halved(in.width);
  out.height = halved(in.height);
  // The row pass changes only the width, so the column pass gets the new width with the old
  // height.
  out.pixels = halve_columns(halve_rows(in.pixels, in.width, in.height, weight), out.width, in.height);
  return out;
}

}  // namespace

RgbImage reduce_rgb(const RgbImage& image) { return reduce(image, unweighted); }

RgbImage reduce_masked_rgb(const RgbImage& image, const Plane& mask) {
  return reduce(image, [&](uint64_t x, uint64_t y) { return mask.pixels[y * mask.width + x]; });
}

Plane reduce_plane(const Plane& plane) { return reduce(plane, unweighted); }

namespace {

// The bilinear enlarging of `image` to width x height, each output value handed to put(pixel, value) in parallel
// rows.
template <class Put>
void expand_each(const RgbImage& image, uint64_t width, uint64_t height, Put put) {
  // An empty source has no sample to clamp to; returning here leaves expand_rgb's result black and
  // add_expanded_rgb's target unchanged.
  if (image.width == 0 || image.height == 0) return;
  std::vector<Tap> cols(width);
  for (uint64_t x = 0; x < width; ++x) cols[x] = tap(x, image.width);
  pool::parallel_for(height, [&](size_t y) {
    const Tap r = tap(y, image.height);
    const Rgb* s0 = image.pixels.data() + r.i0 * image.width;
    const Rgb* s1 = image.pixels.data() + r.i1 * image.width;
    for (uint64_t x = 0; x < width; ++x) {
      const Tap& c = cols[x];
      // The four weights sum to 1, so enlarging a flat picture does not change its brightness.
      const float w00 = (1 - r.f) * (1 - c.f), w10 = (1 - r.f) * c.f, w01 = r.f * (1 - c.f), w11 = r.f * c.f;
      Rgb v;
      for (int ch = 0; ch < 3; ++ch)
        v[ch] = w00 * s0[c.i0][ch] + w10 * s0[c.i1][ch] + w01 * s1[c.i0][ch] + w11 * s1[c.i1][ch];
      // Called from several threads, but once per index, so writing only to that pixel needs no
      // lock.
      put(y * width + x, v);
    }
  });
}

}  // namespace

RgbImage expand_rgb(const RgbImage& image, uint64_t width, uint64_t height) {
  RgbImage out(width, height);
  expand_each(image, width, height, [&](size_t i, const Rgb& v) { out.pixels[i] = v; });
  return out;
}

void expand_rows(const RgbImage& coarse, uint64_t width, uint64_t height,
                 const std::function<void(uint64_t, const Rgb*)>& put_row) {
  if (coarse.width == 0 || coarse.height == 0) return;
  std::vector<Tap> cols(width);
  for (uint64_t x = 0; x < width; ++x) cols[x] = tap(x, coarse.width);
  pool::parallel_for(height, [&](size_t y) {
    // The buffer lives for one row, so put_row must use the pointer before it returns and not keep
    // it.
    std::vector<Rgb> row(width);
    const Tap r = tap(y, coarse.height);
    const Rgb* s0 = coarse.pixels.data() + r.i0 * coarse.width;
    const Rgb* s1 = coarse.pixels.data() + r.i1 * coarse.width;
    for (uint64_t x = 0; x < width; ++x) {
      const Tap& c = cols[x];
      // Must stay the same arithmetic as in expand_each: accumulate_band subtracts this expansion,
      // and add_expanded_rgb adds a coarser level back through the other copy.
      const float w00 = (1 - r.f) * (1 - c.f), w10 = (1 - r.f) * c.f, w01 = r.f * (1 - c.f), w11 = r.f * c.f;
      for (int ch = 0; ch < 3; ++ch)
        row[x][ch] = w00 * s0[c.i0][ch] + w10 * s0[c.i1][ch] + w01 * s1[c.i0][ch] + w11 * s1[c.i1][ch];
    }
    // Rows arrive in no fixed order and possibly at the same time.
    put_row(y, row.data());
  });
}

void add_expanded_rgb(RgbImage& into, const RgbImage& coarse) {
  expand_each(coarse, into.width, into.height, [&](size_t i, const Rgb& v) {
    for (int ch = 0; ch < 3; ++ch) into.pixels[i][ch] += v[ch];
  });
}

}  // namespace pano::blend
