/*
 * Converts rasters between 16-bit and float pixels and holds the parallel loops that need no
 * template, along with the state behind the resized-raster cache. A conversion hands a per-tile
 * function to map_distinct_tiles, so a buffer shared by many slots is converted once and stays
 * shared in the result. The per-tile functions treat pixels as flat runs of channels, so one
 * vector loop serves all four. Parallel bodies write only to their own output slot or row and take
 * no lock.
 */
#include "raster/raster.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace raster_detail {

void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "index check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

// Allocated on first use and never destroyed, so the cache stays usable while other static objects
// are torn down at exit.
CacheState& cache_state() {
  static CacheState* s = new CacheState;
  return *s;
}

}  // namespace raster_detail

void ResizedRasterCache::clear() {
  std::vector<raster_detail::AnyCacheEntry> dropped;
  {
    auto& st = raster_detail::cache_state();
    std::lock_guard<std::mutex> g(st.lock);
    // Only the swap happens under the lock; the entries are destroyed after it is released, so
    // freeing many tiles does not hold up other users of the cache.
    dropped.swap(st.entries);
  }
  // The entries go before the trim, so that any buffers they hand to the recycler are trimmed as
  // well.
  dropped.clear();
  // Called under memory pressure: recycled tile buffers go back to the system too.
  tile_detail::trim_recycled_tiles();
}

size_t ResizedRasterCache::size() {
  auto& st = raster_detail::cache_state();
  std::lock_guard<std::mutex> g(st.lock);
  return st.entries.size();
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// Channel by channel over the flat arrays. The fresh tiles take plain stores: streaming stores measured slower than
// these, for this and for filling.
//
// quantize16 sixteen lanes at a time where the processor has AVX2 (chosen when the program loads): max against 0
// gives 0 for NaN and -0 as the comparison there does, min against 1 the upper clamp, then the same multiply, add
// and truncation; the unsigned pack cannot saturate values already in 0..65535.
#if defined(__x86_64__)
// n is a multiple of 16.
__attribute__((target("avx2"))) void quantize16_run_avx2(const float* s, uint16_t* d, size_t n) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 scale = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
  for (size_t i = 0; i < n; i += 16) {
    // The operand order matters: the max instruction returns its second operand when either one is
    // NaN, so zero has to come second.
    __m256 a = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(s + i), zero), one);
    __m256 b = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(s + i + 8), zero), one);
    // Adding a half before truncating rounds to nearest: 0.5 becomes 32767.5 + 0.5 = 32768.
    const __m256i ia = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(a, scale), half));
    const __m256i ib = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(b, scale), half));
    // packus works within 128-bit halves: put the lanes back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(ia, ib), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), packed);
  }
}
#endif
void quantize16_run(const float* s, uint16_t* d, size_t n) {
#if defined(__x86_64__)
  // The processor is asked once, on the first call. With n = 20 the vector loop takes 16 values
  // and the scalar loop the last 4; a whole tile of four-channel pixels divides by 16 and leaves
  // no tail.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  size_t i = 0;
  if (avx2) {
    i = n & ~size_t{15};
    quantize16_run_avx2(s, d, i);
  }
#else
  size_t i = 0;
#endif
  for (; i < n; ++i) d[i] = quantize16(s[i]);
}
// unorm16's true division on every lane.
__attribute__((target_clones("avx2", "default"))) void unorm16_run(const uint16_t* s, float* d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = unorm16(s[i]);
}

Tile<Rgba16> rgba16_tile_from_f32(const Tile<RgbaF32>& src) {
  // The buffer starts with undefined contents, so the run has to cover all TILE_SAMPLES * 4
  // channels, margin included.
  Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
  quantize16_run(reinterpret_cast<const float*>(src.data()), reinterpret_cast<uint16_t*>(t.make_mut()), TILE_SAMPLES * 4);
  return t;
}

Tile<RgbaF32> f32_tile_from_rgba16(const Tile<Rgba16>& in) {
  Tile<RgbaF32> t = Tile<RgbaF32>::uninitialized();
  unorm16_run(reinterpret_cast<const uint16_t*>(in.data()), reinterpret_cast<float*>(t.make_mut()), TILE_SAMPLES * 4);
  return t;
}

}  // namespace

RasterRgba16 to_rgba16(const RasterRgbaF32& src) {
  return map_distinct_tiles<Rgba16>(src, rgba16_tile_from_f32);
}

RasterRgba16 into_rgba16(RasterRgbaF32&& src) {
  // Taking the raster over means its tile handles are dropped when this function returns, not when
  // the caller's variable dies. Both rasters are alive during the conversion.
  RasterRgbaF32 owned = std::move(src);
  RasterRgba16 out = map_distinct_tiles<Rgba16>(owned, rgba16_tile_from_f32);
  return out;
}

RasterRgbaF32 to_rgba_f32(const RasterRgba16& src) { return map_distinct_tiles<RgbaF32>(src, f32_tile_from_rgba16); }

// The result depends on the main tile's alpha alone. The unnamed second parameter gives the
// function the step signature that map_distinct_tile_pairs calls.
Tile<Rgba16> blank_k_tile(const Tile<Rgba16>& main, const Tile<Rgba16>*) {
  Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
  Rgba16* d = t.make_mut();
  const Rgba16* s = main.data();
  for (size_t i = 0; i < TILE_SAMPLES; ++i) d[i] = {65535, 65535, 65535, s[i].a};
  return t;
}

// ---------------------------------------------------------------------------------------------------------------

std::vector<UniformAnswer> uniform_tile_values(const std::vector<Tile<uint16_t>>& tiles) {
  // Handles to the same buffer have the same identity. Tiles A, B, A give first = {0, 1} and slot
  // = {0, 1, 0}, so A is scanned once and its answer is copied to both places.
  std::unordered_map<uint64_t, size_t> map;
  std::vector<size_t> first, slot(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i) {
    auto [it, inserted] = map.emplace(tiles[i].identity(), first.size());
    if (inserted) first.push_back(i);
    slot[i] = it->second;
  }
  std::vector<UniformAnswer> distinct(first.size());
  pool::parallel_for(first.size(), [&](size_t k) {
    std::optional<uint16_t> v = uniform_tile_value(tiles[first[k]].data());
    // A tile that is not uniform still reports its first sample, so the value means "the whole
    // tile" only when the flag is set.
    distinct[k] = v ? UniformAnswer{true, *v} : UniformAnswer{false, tiles[first[k]].data()[0]};
  });
  std::vector<UniformAnswer> out(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i) out[i] = distinct[slot[i]];
  return out;
}

// The caller provides room for width entries. Alpha is multiplied in and not stored, so it cannot
// be recovered from the output.
void premultiplied_rgb_row(const RasterRgbaF32& r, uint64_t y, PremultipliedRgb* out) {
  for (uint64_t x = 0; x < r.width; ++x) {
    const RgbaF32& p = r.pixel_at(x, y);
    out[x] = {p.r * p.a, p.g * p.a, p.b * p.a};
  }
}

std::vector<PremultipliedRgb> premultiplied_rgb_samples(const RasterRgbaF32& r) {
  std::vector<PremultipliedRgb> out(static_cast<size_t>(r.width * r.height), PremultipliedRgb{0, 0, 0});
  pool::parallel_for(static_cast<size_t>(r.height),
                     [&](size_t y) { premultiplied_rgb_row(r, y, out.data() + y * r.width); });
  return out;
}

std::vector<ChromaHue> oklch_pixels_kernel(std::span<const float> rgb, const float m[9]) {
  // Colours are interleaved triples; one or two floats left over at the end are ignored.
  size_t n = rgb.size() / 3;
  std::vector<ChromaHue> out(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      // Negative channels are raised to 0 before the matrix, and fmax also turns NaN into 0.
      float r = std::fmax(rgb[i * 3], 0.0f), g = std::fmax(rgb[i * 3 + 1], 0.0f), bl = std::fmax(rgb[i * 3 + 2], 0.0f);
      float l = m[0] * r + m[1] * g + m[2] * bl;
      float mm = m[3] * r + m[4] * g + m[5] * bl;
      float s = m[6] * r + m[7] * g + m[8] * bl;
      float l_ = std::cbrt(l), m_ = std::cbrt(mm), s_ = std::cbrt(s);
      float a = 1.9779985f * l_ - 2.4285922f * m_ + 0.4505937f * s_;
      float bb = 0.025904037f * l_ + 0.78277177f * m_ - 0.80867577f * s_;
      float L = 0.21045426f * l_ + 0.7936178f * m_ - 0.004072047f * s_;
      float C = std::hypot(a, bb);
      // atan2 gives negative angles for half of the circle, so -90 degrees is stored as 270.
      float hue = std::fmod(std::atan2(bb, a) * 57.29578f, 360.0f);
      if (hue < 0.0f) hue += 360.0f;
      // Chroma is divided by lightness, with a floor of 0.001 so that black gives 0 / 0.001 = 0
      // and not NaN.
      out[i] = {C / std::fmax(L, 0.001f), hue};
    }
  });
  return out;
}
