#pragma once
// Helpers shared by the filter kernels' source files (not part of the public interface).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <sys/mman.h>

#include "base/numeric.h"
#include "filters/blur_kernels.h"
#include "filters/filters.h"
#include "raster/pool.h"
#include "raster/plane_recycling.h"

namespace filter_impl {

inline size_t clampi(ptrdiff_t v, size_t n) {
  if (v < 0) return 0;
  if (static_cast<size_t>(v) >= n) return n - 1;
  return static_cast<size_t>(v);
}


// A plane-sized buffer whose samples are all written before they are read. Planes are large: they are
// backed by huge pages where the system offers them, which makes first touches several times cheaper, and freed
// ones are kept for the next filter beside the recycled tile buffers (given back with them under pressure).
class PlaneBuffer {
 public:
  PlaneBuffer() = default;
  explicit PlaneBuffer(size_t n) { reset(n); }
  PlaneBuffer(const PlaneBuffer&) = delete;
  PlaneBuffer& operator=(const PlaneBuffer&) = delete;
  ~PlaneBuffer() { reset(0); }
  void reset(size_t n) {
    if (p_ && !(kept_bytes_ && tile_detail::keep_plane_buffer(p_, kept_bytes_))) std::free(p_);
    p_ = nullptr;
    kept_bytes_ = 0;
    n_ = n;
    if (n == 0) return;
    constexpr size_t HUGE_PAGE = size_t{2} << 20;
    size_t bytes = n * sizeof(float);
    if (bytes >= HUGE_PAGE) {
      bytes = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
      p_ = static_cast<float*>(tile_detail::take_plane_buffer(bytes));
      if (!p_) {
        p_ = static_cast<float*>(std::aligned_alloc(HUGE_PAGE, bytes));
        if (p_) madvise(p_, bytes, MADV_HUGEPAGE);
      }
      if (p_) kept_bytes_ = bytes;
    }
    if (!p_) p_ = static_cast<float*>(std::malloc(n * sizeof(float)));
    if (!p_) throw std::bad_alloc();
  }
  void release() { reset(0); }
  float* data() const { return p_; }
  size_t size() const { return n_; }
  std::span<float> span() const { return {p_, n_}; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  float* p_ = nullptr;
  size_t n_ = 0;
  size_t kept_bytes_ = 0;  // a huge-page buffer that may be kept for reuse
};

// Copies bytes to memory that is not read again soon, with stores that bypass the cache where dst allows it
// (16-byte aligned), so the destination's lines are not fetched first. Ordered before the call returns, unless
// not `ordered`: the caller then fences (_mm_sfence) before others read them.
inline void stream_bytes(void* dst, const void* src, size_t bytes, bool ordered = true) {
  auto* d = static_cast<char*>(dst);
  const auto* s = static_cast<const char*>(src);
  size_t i = 0;
  if ((reinterpret_cast<uintptr_t>(d) & 15) == 0) {
    for (; i + 16 <= bytes; i += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    if (ordered) _mm_sfence();
  }
  std::memcpy(d + i, s + i, bytes - i);
}

// Rows handed to one task of a row-parallel loop: enough work to amortise scheduling.
inline size_t row_grain(size_t width) { return std::max<size_t>(1, 16384 / std::max<size_t>(width, 1)); }

template <class F>
void for_rows(size_t height, size_t width, F&& f) {
  pool::parallel_for_chunks(height, row_grain(width), [&](size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) f(y);
  });
}

// Visible part of tile t: columns [0, nx) and rows [0, ny).
struct Visible {
  size_t nx = 0, ny = 0, x0 = 0, y0 = 0;
};
template <class T>
Visible visible_part(const Raster<T>& r, size_t t) {
  Visible v;
  const size_t ty = t / r.tiles_x, tx = t % r.tiles_x;
  v.x0 = tx * TILE_SIDE;
  v.y0 = ty * TILE_SIDE;
  v.nx = v.x0 < r.width ? std::min<size_t>(TILE_SIDE, r.width - v.x0) : 0;
  v.ny = v.y0 < r.height ? std::min<size_t>(TILE_SIDE, r.height - v.y0) : 0;
  return v;
}

// A premultiplied sample divided by its filtered alpha, as unpremultiply_plane does it.
inline float unpremultiplied(float p, float a) { return a > 0.000001f ? clamp01(p / a) : 0.0f; }

// One colour channel of a layer as a kernel's input and the same channel of the result as its output, for kernels
// that need no plane of their own: they read the source tiles and write the result's tiles directly. Samples are
// the values plane_from_channel (or its premultiplied form) gives; written samples are divided by the filtered
// alpha when there is one and quantised as channel_from_plane does.
struct ChannelIO {
  const Rgba16* const* src = nullptr;  // the source's tiles
  Rgba16* const* dst = nullptr;        // the result's tiles, already made mutable, in the same order
  size_t tiles_x = 0;
  int channel = 0;
  const float* alpha = nullptr;  // filtered alpha plane: the source is read premultiplied
  size_t width = 0, height = 0;

  static size_t element(size_t y, size_t x) { return ((y & (TILE_SIDE - 1)) << TILE_SHIFT) | (x & (TILE_SIDE - 1)); }
  size_t tile(size_t y, size_t x) const { return (y >> TILE_SHIFT) * tiles_x + (x >> TILE_SHIFT); }
  float in(size_t y, size_t x) const {
    const Rgba16& p = src[tile(y, x)][element(y, x)];
    const float v = static_cast<float>(p[channel]) / 65535.0f;
    return alpha ? v * (static_cast<float>(p.a) / 65535.0f) : v;
  }
  void out(size_t y, size_t x, float v) const {
    if (alpha) v = unpremultiplied(v, alpha[y * width + x]);
    dst[tile(y, x)][element(y, x)][channel] = quantize16(v);
  }
};

// Median of one channel from the source tiles into the result tiles.
void median_channel(const ChannelIO& io, size_t r);
// Motion blur of a layer's pixels from the source tiles into the result tiles (all in the same order), every
// pixel inside the image written: the colours and the alpha move together, a translucent layer's colours
// premultiplied by the alpha and divided by the moved alpha, as plane_from_channel_premultiplied,
// motion_dispatch and unpremultiply_plane would make them channel by channel. With the inner loops of the best
// level this processor runs, or of `isa` (every level gives the same bits).
void motion_pixels(const Rgba16* const* src, Rgba16* const* dst, size_t tiles_x, size_t width, size_t height,
                   bool translucent, float angle, float distance, std::optional<BlurIsa> isa = std::nullopt);

// Planes blurred side by side and converted on the way in and out: `load` fills rows[c] with the `width`
// samples of row y of plane c; `store` takes the blurred samples x0 .. x0 + n of row y of every plane (x0 a
// multiple of the tile side, n at most one tile side). Calls come from several threads at once, each row once.
// `store` may stream its writes past the cache and leave them unordered: blur_planes orders them (a store fence)
// before any task that stores ends.
inline constexpr size_t MAX_BLUR_CHANNELS = 4;
struct BlurRows {
  std::function<void(size_t y, float* const* rows)> load;
  std::function<void(size_t y, size_t x0, size_t n, const float* const* rows)> store;
  // Optional: rows[c][0 .. n) = samples x0 .. x0 + n of row y of plane c (any x0 and n within the row). With it,
  // and when `store` does not write into the planes, the exact kernel (sigma up to 3) runs both directions
  // strip by strip over bands of rows, the box passes (above sigma 3) run band by band with a ring of rows
  // between their two directions, and the planes are not used. The box passes' rows are loaded with it a tile's
  // width at a time.
  std::function<void(size_t y, size_t x0, size_t n, float* const* rows)> load_part;
  // Optional, beside load_part: rows y .. y + count - 1 (count at most 16) side by side, samples x0 .. x0 + n:
  // lanes[c][(x - x0) * step + l] = sample x of row y + l of plane c (lanes from count on are left unspecified).
  // The exact kernel's bands then take their rows straight into lanes where its kernels lay rows side by side.
  std::function<void(size_t y, size_t count, size_t x0, size_t n, float* const* lanes, size_t step)> load_lanes;
  // Optional: once it reads true, work not yet begun is skipped and the blur returns unfinished (its caller has
  // learnt from a load that it must start again another way).
  const std::atomic<bool>* abandon = nullptr;
  // Whether `store` writes into the planes themselves: the column passes then keep copies of the rows they
  // still need. Otherwise the planes are the blur's own scratch: it lays them out as suits its passes and the
  // column passes read them directly.
  bool stores_into_planes = true;
};
// The Gaussian blur of gaussian_blur_plane over up to MAX_BLUR_CHANNELS planes of width x height samples, which
// hold the rows between the two directions. Below sigma 0.2 every row goes from load to store unchanged. The
// inner loops are those of `kernels` (every level gives the same bits).
void blur_planes(std::span<float* const> planes, size_t width, size_t height, float sigma, const BlurRows& io,
                 const BlurKernels& kernels = blur_kernels());
// Whether blur_planes uses the planes' memory with this sigma and io; when not, they may be null (their count
// is still the number of channels).
inline bool blur_uses_planes(float sigma, const BlurRows& io) {
  if (!(sigma >= 0.2f)) return false;
  return !(io.load_part && !io.stores_into_planes);
}

// Gaussian Blur, High Pass and Unsharp Mask of a layer (apply_filter_full_resolution's path for them), with the
// inner loops of `kernels`.
RasterRgba16 apply_blur_filter(const Filter& filter, float sigma, const RasterRgba16& raster,
                               const BlurKernels& kernels = blur_kernels());

// High Pass and Unsharp Mask: the unfiltered sample o combined with the blurred sample p.
struct CombineRule {
  enum Kind { None, HighPass, Unsharp } kind = None;
  float amount = 0.0f, threshold = 0.0f;
  static CombineRule of(const Filter& f);
  float operator()(float o, float p) const {
    if (kind == HighPass) return clamp01(o - p + 0.5f);
    if (kind == Unsharp) {
      const float d = o - p;
      return threshold > std::fabs(d) ? o : clamp01(o + d * amount);
    }
    return p;
  }
};

// Motion blur in any direction: rows as they are, or transposed when the movement is closer to vertical.
void motion_dispatch(std::span<float> plane, size_t w, size_t h, float angle, float distance);

}  // namespace filter_impl
