#include "filters/filters.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <variant>
#include <vector>

#include "base/numeric.h"
#include "raster/pool.h"

#include "filters/filter_kernels_impl.h"

using namespace filter_impl;

// ---------------------------------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------------------------------

void Filter::apply_to_plane(std::span<float> plane, size_t width, size_t height) const {
  if (plane.size() < width * height) return;
  std::span<float> p = plane.first(width * height);
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, Gaussian> || std::is_same_v<T, HighPass> ||
                      std::is_same_v<T, Unsharp>) {
          gaussian_blur_plane(p, width, height, f.radius);
        } else if constexpr (std::is_same_v<T, Motion>) {
          motion_dispatch(p, width, height, f.angle, f.distance);
        } else if constexpr (std::is_same_v<T, Median>) {
          median_filter(p, width, height, filter_window_radius(f.radius));
        } else if constexpr (std::is_same_v<T, Minimum>) {
          min_max_filter(p, width, height, filter_window_radius(f.radius), false);
        } else if constexpr (std::is_same_v<T, Maximum>) {
          min_max_filter(p, width, height, filter_window_radius(f.radius), true);
        }
      },
      v);
}


// ---------------------------------------------------------------------------------------------------------
// Filter application
// ---------------------------------------------------------------------------------------------------------

namespace {

// Minimum and Maximum, one colour plane at a time filtered in place: besides the result's tiles the filter
// holds one plane (two for a translucent layer, whose alpha plane stays).
RasterRgba16 apply_plane_filter(const Filter& filter, const RasterRgba16& raster) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  const size_t n = w * h;
  const bool translucent = any_translucent_pixel(raster);
  RasterRgba16 result = raster;
  PlaneBuffer A;
  if (translucent) {
    A.reset(n);
    plane_from_alpha(raster, A.span());
    filter.apply_to_plane(A.span(), w, h);
  }
  PlaneBuffer P(n);
  for (int c = 0; c < 3; ++c) {
    if (translucent)
      plane_from_channel_premultiplied(raster, c, P.span());
    else
      plane_from_channel(raster, c, P.span());
    filter.apply_to_plane(P.span(), w, h);
    if (translucent) unpremultiply_plane(P.span(), A.span());
    channel_from_plane(result, c, P.span());
  }
  P.release();
  // The filter spreads the layer's transparency with its colour.
  if (translucent) channel_from_plane(result, 3, A.span());
  return result;
}

}  // namespace

namespace {

// Whether a pixel of rows 0, ROW_STEP, 2 ROW_STEP ... of every tile is translucent.
bool translucent_pixel_in_some_rows(const RasterRgba16& raster) {
  constexpr size_t ROW_STEP = 32;
  std::atomic<bool> found{false};
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    if (found.load(std::memory_order_relaxed)) return;
    const Visible v = visible_part(raster, t);
    const Rgba16* buf = raster.tiles[t].data();
    for (size_t i = 0; i < v.ny; i += ROW_STEP) {
      uint64_t all = ~uint64_t{0};
      for (size_t j = 0; j < v.nx; ++j) {
        uint64_t p;
        std::memcpy(&p, buf + i * TILE_SIDE + j, sizeof p);
        all &= p;
      }
      if ((all >> 48) != 0xFFFF) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

// apply_blur_filter's blur into the result's tiles `out`, as for a translucent layer or an opaque one. For an
// opaque one, `met_translucent` is set as soon as a load meets a translucent pixel, and the blur then stops
// unfinished.
void blur_layer(const CombineRule& combine, float sigma, const RasterRgba16& raster,
                const BlurKernels& kernels, bool translucent, std::atomic<bool>* met_translucent,
                const std::vector<Rgba16*>& out) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  const bool combines = combine.kind != CombineRule::None;
  const size_t channels = translucent ? 4 : 3;
  std::array<PlaneBuffer, 4> buffers;
  std::array<float*, 4> planes{};
  const size_t tiles_x = static_cast<size_t>(raster.tiles_x);
  BlurRows io;
  io.abandon = met_translucent;
  // The result is written to tiles, never to the planes.
  io.stores_into_planes = false;
  const auto load = [&](size_t y, size_t x0, size_t n, float* const* rows, bool part) {
    // Straight from the layer's tiles, one tile's part of the run at a time.
    const size_t e = (y & (TILE_SIDE - 1)) << TILE_SHIFT;
    for (size_t x = x0; x < x0 + n;) {
      const Rgba16* px = raster.tiles[(y >> TILE_SHIFT) * tiles_x + (x >> TILE_SHIFT)].data() + e +
                         (x & (TILE_SIDE - 1));
      const size_t m = std::min<size_t>(TILE_SIDE - (x & (TILE_SIDE - 1)), x0 + n - x);
      // The parts of rows the exact kernel loads walk down the tiles a row at a time, with its weighted sums in
      // between, and a window's edge takes a few pixels from the next tile over, a line at a time 2 KB apart:
      // the processor fetches neither far enough ahead on its own, so the same pixels some rows down are fetched
      // now. (Whole rows, 16 at a time, it fetches well itself.)
      constexpr size_t AHEAD = 4;
      if ((part || m < 64) && (y & (TILE_SIDE - 1)) + AHEAD < TILE_SIDE) {
        const char* p = reinterpret_cast<const char*>(px + AHEAD * TILE_SIDE);
        const char* end = reinterpret_cast<const char*>(px + AHEAD * TILE_SIDE + m);
        for (; p < end; p += 64) __builtin_prefetch(p);
        __builtin_prefetch(end - 1);
      }
      float* at[4];
      for (size_t c = 0; c < channels; ++c) at[c] = rows[c] + (x - x0);
      if (translucent) {
        kernels.premultiplied_fractions(px, m, at);
      } else {
        if (!kernels.fractions(px, m, at)) met_translucent->store(true, std::memory_order_relaxed);
      }
      x += m;
    }
  };
  io.load_part = [&](size_t y, size_t x0, size_t n, float* const* rows) { load(y, x0, n, rows, true); };
  io.load = [&](size_t y, float* const* rows) { load(y, 0, w, rows, false); };
  io.load_lanes = [&](size_t y, size_t count, size_t x0, size_t n, float* const* lanes, size_t step) {
    // The whole row yl of the tile holding column x (a run at a window's edge is read with the pixels beside
    // it), or null past the layer.
    const auto row_at = [&](size_t yl, size_t x) -> const Rgba16* {
      if (yl >= h) return nullptr;
      return raster.tiles[(yl >> TILE_SHIFT) * tiles_x + (x >> TILE_SHIFT)].data() +
             ((yl & (TILE_SIDE - 1)) << TILE_SHIFT);
    };
    // The band asks for the next rows down after these: their pixels are fetched as these are read (the
    // processor fetches ahead along one run of memory, not along sixteen short ones 2 KB apart).
    std::array<const Rgba16*, 16> rows{}, next{};
    for (size_t x = x0; x < x0 + n;) {
      const size_t m = std::min<size_t>(TILE_SIDE - (x & (TILE_SIDE - 1)), x0 + n - x);
      for (size_t l = 0; l < count; ++l) {
        rows[l] = row_at(y + l, x);
        next[l] = row_at(y + l + count, x);
      }
      float* at[4];
      for (size_t c = 0; c < channels; ++c) at[c] = lanes[c] + (x - x0) * step;
      if (translucent)
        kernels.premultiplied_lanes_from_pixels(rows.data(), next.data(), x & (TILE_SIDE - 1), m, TILE_SIDE, at,
                                                step);
      else if (!kernels.lanes_from_pixels(rows.data(), next.data(), x & (TILE_SIDE - 1), m, TILE_SIDE, at, step))
        met_translucent->store(true, std::memory_order_relaxed);
      x += m;
    }
  };
  io.store = [&](size_t y, size_t x0, size_t n, const float* const* rows) {
    const size_t t = (y >> TILE_SHIFT) * tiles_x + (x0 >> TILE_SHIFT);
    const size_t e = (y & (TILE_SIDE - 1)) << TILE_SHIFT;
    // Every store streams whole lines of the tile (they need not be read from memory first), unordered:
    // blur_planes fences once per task. A plain blur's pixels go straight to the tile (the source is not read
    // again); High Pass and Unsharp Mask make theirs from the source's in a small buffer first.
    if (!combines) {
      if (translucent)
        kernels.translucent_pixels(rows, n, out[t] + e, true);
      else
        kernels.opaque_pixels(rows, n, out[t] + e, true);
      return;
    }
    thread_local Rgba16 px[TILE_SIDE];  // per thread, so it is not cleared on every call
    kernels.combined_pixels(rows, raster.tiles[t].data() + e, n, translucent, combine.kind == CombineRule::HighPass,
                            combine.amount, combine.threshold, px);
    kernels.stream_copy(out[t] + e, px, n * sizeof(Rgba16));
  };
  if (blur_uses_planes(sigma, io))
    for (size_t c = 0; c < channels; ++c) {
      buffers[c].reset(w * h);
      planes[c] = buffers[c].data();
    }
  blur_planes(std::span<float* const>(planes.data(), channels), w, h, sigma, io, kernels);
}

}  // namespace

namespace {

// The result's tiles for a filter that writes every sample inside the image: fresh buffers, of which the edge tiles
// get the source's samples outside the image. Only those are copied: copying the edge tiles whole took a
// twentieth of a small blur's time on a 24-megapixel layer.
std::vector<Rgba16*> fresh_tiles_for_every_pixel(RasterRgba16& result, const RasterRgba16& raster) {
  std::vector<Rgba16*> out(result.tiles.size());
  pool::parallel_for(out.size(), [&](size_t t) {
    const Visible v = visible_part(result, t);
    result.tiles[t] = Tile<Rgba16>::uninitialized();
    Rgba16* dst = result.tiles[t].make_mut();
    out[t] = dst;
    if (v.nx == TILE_SIDE && v.ny == TILE_SIDE) return;
    const Rgba16* src = raster.tiles[t].data();
    for (size_t y = 0; y < v.ny; ++y)
      std::memcpy(dst + y * TILE_SIDE + v.nx, src + y * TILE_SIDE + v.nx, (TILE_SIDE - v.nx) * sizeof(Rgba16));
    std::memcpy(dst + v.ny * TILE_SIDE, src + v.ny * TILE_SIDE, (TILE_SIDE - v.ny) * TILE_SIDE * sizeof(Rgba16));
  });
  return out;
}

}  // namespace

// Gaussian Blur, High Pass and Unsharp Mask: the colour planes (and the alpha plane of a translucent layer) are
// blurred side by side. The row pass reads the layer's pixels and the column pass writes finished pixels into
// the result's tiles, so the layer is read once and the result written once; each sample goes through the same
// steps as when the planes are built, blurred, unpremultiplied, combined and written back one after another.
RasterRgba16 filter_impl::apply_blur_filter(const Filter& filter, float sigma, const RasterRgba16& raster,
                                            const BlurKernels& kernels) {
  const CombineRule combine = CombineRule::of(filter);
  RasterRgba16 result = raster;
  const std::vector<Rgba16*> out = fresh_tiles_for_every_pixel(result, raster);
  // Whether any pixel is translucent is learnt as the blur reads the pixels: a look at every pixel beforehand
  // was a whole extra pass over the layer. A look at some rows finds most translucent layers first; otherwise
  // the blur runs as for an opaque layer, and is abandoned and run again as for a translucent one when its
  // loads meet a translucent pixel.
  std::atomic<bool> met_translucent{false};
  bool translucent = translucent_pixel_in_some_rows(raster);
  while (true) {
    blur_layer(combine, sigma, raster, kernels, translucent, translucent ? nullptr : &met_translucent,
               out);
    if (translucent || !met_translucent.load()) return result;
    translucent = true;
  }
}

namespace {

// Median reads the source tiles and writes the result's tiles channel by channel: besides the result it holds a
// band of scratch rows (and the filtered alpha plane of a translucent layer).
RasterRgba16 apply_median_filter(const Filter::Median& m, const RasterRgba16& raster) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  const Filter filter(m);
  const bool translucent = any_translucent_pixel(raster);
  PlaneBuffer A;
  if (translucent) {
    A.reset(w * h);
    plane_from_alpha(raster, A.span());
    filter.apply_to_plane(A.span(), w, h);
  }
  RasterRgba16 result = raster;
  std::vector<const Rgba16*> sources(raster.tiles.size());
  std::vector<Rgba16*> tiles(result.tiles.size());
  for (size_t t = 0; t < sources.size(); ++t) sources[t] = raster.tiles[t].data();
  pool::parallel_for(tiles.size(), [&](size_t t) { tiles[t] = result.tiles[t].make_mut(); });
  for (int c = 0; c < 3; ++c) {
    const ChannelIO io{sources.data(), tiles.data(), static_cast<size_t>(raster.tiles_x), c,
                       translucent ? A.data() : nullptr, w, h};
    median_channel(io, filter_window_radius(m.radius));
  }
  if (translucent) channel_from_plane(result, 3, A.span());
  return result;
}

// Motion Blur moves the colours and the alpha of each pixel together, from the source tiles into the result's:
// besides the result it holds a few sheared lines per thread.
RasterRgba16 apply_motion_filter(const Filter::Motion& m, const RasterRgba16& raster) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  const bool translucent = any_translucent_pixel(raster);
  RasterRgba16 result = raster;
  const std::vector<Rgba16*> out = fresh_tiles_for_every_pixel(result, raster);
  std::vector<const Rgba16*> sources(raster.tiles.size());
  for (size_t t = 0; t < sources.size(); ++t) sources[t] = raster.tiles[t].data();
  motion_pixels(sources.data(), out.data(), static_cast<size_t>(raster.tiles_x), w, h, translucent, m.angle,
                m.distance);
  return result;
}

RasterRgba16 apply_defringe(const Filter::Defringe& d, const RasterRgba16& raster) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  std::vector<float> rgb;
  {
    std::vector<Rgba16> px = raster.to_vec();
    rgb = linear_rgb_from_rgba16(px, d.space);
  }
  defringe_linear_rgb(rgb, w, h, d.space, d.scale, d.settings);
  return rgba16_tiles_from_linear(rgb, raster.width, d.space, raster);
}

}  // namespace

RasterRgba16 apply_filter_full_resolution(const Filter& filter, const RasterRgba16& raster) {
  if (raster.width == 0 || raster.height == 0) return raster;
  if (const auto* noise = std::get_if<Filter::Noise>(&filter.v))
    return noise_tiles_rgba16(raster, noise->amount, noise->gaussian, noise->monochrome);
  if (const auto* d = std::get_if<Filter::Defringe>(&filter.v)) return apply_defringe(*d, raster);
  if (const auto* m = std::get_if<Filter::Median>(&filter.v)) return apply_median_filter(*m, raster);
  if (const auto* m = std::get_if<Filter::Motion>(&filter.v)) return apply_motion_filter(*m, raster);
  if (const auto* g = std::get_if<Filter::Gaussian>(&filter.v)) return apply_blur_filter(filter, g->radius, raster);
  if (const auto* hp = std::get_if<Filter::HighPass>(&filter.v)) return apply_blur_filter(filter, hp->radius, raster);
  if (const auto* u = std::get_if<Filter::Unsharp>(&filter.v)) return apply_blur_filter(filter, u->radius, raster);
  return apply_plane_filter(filter, raster);
}

namespace {

// One sample of the edge rule: the unfiltered and the filtered sample as fractions, mixed by the coverage, in
// this order of single-precision steps.
inline uint16_t mix_sample(uint16_t unfiltered, uint16_t filtered, float c) {
  const float o = unorm16(unfiltered), f = unorm16(filtered);
  return quantize16(o + (f - o) * c);
}
inline Rgba16 mix_sample(const Rgba16& u, const Rgba16& f, float c) {
  return {mix_sample(u.r, f.r, c), mix_sample(u.g, f.g, c), mix_sample(u.b, f.b, c), mix_sample(u.a, f.a, c)};
}

// The tile rule: the same shared tile stays; a tile wholly outside the selection is the unfiltered one, wholly
// inside the filtered one; an edge tile is mixed sample by sample.
template <class T>
TileMixOf<T> mix_tile(const Raster<T>& unfiltered, const Raster<T>& filtered, const RasterU16& mask,
                                       size_t tile) {
  TileMixOf<T> out;
  using Kind = typename TileMixOf<T>::Kind;
  if (tile >= unfiltered.tiles.size() || tile >= filtered.tiles.size() || tile >= mask.tiles.size()) return out;
  if (unfiltered.same_size(filtered) && unfiltered.tiles[tile].same_buffer(filtered.tiles[tile])) return out;
  const uint16_t* s = mask.tiles[tile].data();
  bool all_zero = true, all_full = true;
  for (size_t i = 0; i < TILE_SAMPLES; ++i) {
    all_zero &= s[i] == 0;
    all_full &= s[i] == 65535;
  }
  if (all_zero) {
    out.kind = Kind::Unfiltered;
    return out;
  }
  if (all_full) return out;
  out.kind = Kind::New;
  out.tile = Tile<T>::uninitialized();
  T* dst = out.tile.make_mut();
  const T* u = unfiltered.tiles[tile].data();
  const T* f = filtered.tiles[tile].data();
  for (size_t i = 0; i < TILE_SAMPLES; ++i) dst[i] = mix_sample(u[i], f[i], unorm16(s[i]));
  return out;
}

template <class T>
Raster<T> mix_by_selection(const Raster<T>& unfiltered, const Raster<T>& filtered, const RasterU16& mask) {
  if (!unfiltered.same_size(filtered) || !unfiltered.same_size(mask)) return filtered;
  std::vector<TileMixOf<T>> answers(filtered.tiles.size());
  pool::parallel_for(answers.size(), [&](size_t i) { answers[i] = mix_tile(unfiltered, filtered, mask, i); });
  Raster<T> result = filtered;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].kind == TileMixOf<T>::Kind::Unfiltered)
      result.share_tile_from(unfiltered, i);
    else if (answers[i].kind == TileMixOf<T>::Kind::New)
      result.set_tile(i, std::move(answers[i].tile));
  }
  return result;
}

}  // namespace

TileMix mix_tile_by_selection(const RasterRgba16& unfiltered, const RasterRgba16& filtered, const RasterU16& mask,
                              size_t tile) {
  return mix_tile(unfiltered, filtered, mask, tile);
}

RasterRgba16 mix_filtered_by_selection(const RasterRgba16& unfiltered, const RasterRgba16& filtered,
                                       const RasterU16& mask) {
  return mix_by_selection(unfiltered, filtered, mask);
}

RasterU16 mix_filtered_mask_by_selection(const RasterU16& unfiltered, const RasterU16& filtered,
                                         const RasterU16& mask) {
  return mix_by_selection(unfiltered, filtered, mask);
}
