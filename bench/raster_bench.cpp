// Foundation throughput on a 6000 x 4000 image, each beside a multithreaded memcpy of the same bytes (the
// memory-bandwidth limit): the ratio of the two is what to look at.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "raster/pool.h"
#include "raster/raster.h"
#include "raster/region_edits.h"

namespace {

// 24 million pixels. The rates below use these constants, so a memcpy and an operation on the same
// pixel type handle equal byte counts: 48 MB for uint16_t, 192 MB for Rgba16 and 384 MB for
// RgbaF32.
constexpr uint64_t W = 6000, H = 4000;

// Copies `bytes` bytes in parallel chunks on the shared pool.
void parallel_memcpy(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src) {
  const size_t chunk = 1 << 20;
  // Rounds up so that a partial last chunk is copied too: 48,000,000 bytes make 46 chunks, the
  // last one holding 814,080 bytes. An empty source makes none. dst must be at least as long as
  // src.
  size_t n = (src.size() + chunk - 1) / chunk;
  pool::parallel_for(n, [&](size_t i) {
    size_t b = i * chunk, e = std::min(src.size(), b + chunk);
    std::memcpy(dst.data() + b, src.data() + b, e - b);
  });
}

template <class T>
void BM_Memcpy(benchmark::State& st) {
  size_t bytes = W * H * sizeof(T);
  // Both buffers are filled before the loop, so first-touch page faults stay out of the measured
  // copy.
  std::vector<uint8_t> src(bytes, 1), dst(bytes, 0);
  for (auto _ : st) {
    parallel_memcpy(dst, src);
    benchmark::DoNotOptimize(dst.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes));
}
// Wall time is needed because the copying runs on pool threads, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_Memcpy<uint16_t>)->Name("memcpy/u16")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<Rgba16>)->Name("memcpy/Rgba16")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy<RgbaF32>)->Name("memcpy/RgbaF32")->UseRealTime()->Unit(benchmark::kMillisecond);

// Filling: from_fn writes every pixel of fresh tiles.
template <class T>
void BM_FromFn(benchmark::State& st) {
  for (auto _ : st) {
    // The raster is built and destroyed within each iteration, so allocating and releasing its
    // tiles counts in the time.
    Raster<T> r = from_fn<T>(W, H, T{}, [](uint64_t x, uint64_t y) {
      // The coordinates fit in 16 bits without wrapping; x ^ y stays below 8192.
      if constexpr (std::is_same_v<T, uint16_t>)
        return uint16_t(x ^ y);
      else if constexpr (std::is_same_v<T, Rgba16>)
        return Rgba16{uint16_t(x), uint16_t(y), 0, 65535};
      else
        return RgbaF32{float(x), float(y), 0, 1};
    });
    benchmark::DoNotOptimize(r.tiles.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(W * H * sizeof(T)));
}
BENCHMARK(BM_FromFn<uint16_t>)->Name("from_fn/u16")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromFn<Rgba16>)->Name("from_fn/Rgba16")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromFn<RgbaF32>)->Name("from_fn/RgbaF32")->UseRealTime()->Unit(benchmark::kMillisecond);

// Red repeats every 97 columns and green every 89 rows. Neither period divides the 256-pixel tile
// size, so tiles start at different phases and no two are alike. Values stay in [0, 1): x = 100
// gives 3/97.
RasterRgbaF32 distinct_f32() {
  return from_fn<RgbaF32>(W, H, {}, [](uint64_t x, uint64_t y) {
    return RgbaF32{float(x % 97) / 97.0f, float(y % 89) / 89.0f, 0.5f, 1.0f};
  });
}

// Conversions through map_distinct_tiles.
void BM_ToRgba16(benchmark::State& st) {
  RasterRgbaF32 src = distinct_f32();
  for (auto _ : st) {
    RasterRgba16 r = to_rgba16(src);
    benchmark::DoNotOptimize(r.tiles.data());
  }
  // The rate counts source bytes, 16 per pixel, although the result has only 8, so memcpy/RgbaF32
  // is the one to compare with.
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(W * H * sizeof(RgbaF32)));
}
BENCHMARK(BM_ToRgba16)->Name("map_distinct_tiles/to_rgba16")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ToRgbaF32(benchmark::State& st) {
  // Both preparation steps run before the loop and are not timed.
  RasterRgba16 src = to_rgba16(distinct_f32());
  for (auto _ : st) {
    RasterRgbaF32 r = to_rgba_f32(src);
    benchmark::DoNotOptimize(r.tiles.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(W * H * sizeof(Rgba16)));
}
BENCHMARK(BM_ToRgbaF32)->Name("map_distinct_tiles/to_rgba_f32")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlaneMap(benchmark::State& st) {
  RasterU16 src = from_fn<uint16_t>(W, H, 0, [](uint64_t x, uint64_t y) { return uint16_t(x + y); });
  for (auto _ : st) {
    RasterU16 r = map_distinct_tiles<uint16_t>(src, [](const Tile<uint16_t>& t) {
      // Starting uninitialized is allowed only because the loop below writes all TILE_SAMPLES
      // samples.
      Tile<uint16_t> o = Tile<uint16_t>::uninitialized();
      uint16_t* d = o.make_mut();
      const uint16_t* s = t.data();
      // The subtraction cannot go below zero: 0 becomes 65535, and the largest source value, 5999
      // + 3999 = 9998, becomes 55537.
      for (size_t i = 0; i < TILE_SAMPLES; ++i) d[i] = uint16_t(65535 - s[i]);
      return o;
    });
    benchmark::DoNotOptimize(r.tiles.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(W * H * sizeof(uint16_t)));
}
BENCHMARK(BM_PlaneMap)->Name("map_distinct_tiles/u16_invert")->UseRealTime()->Unit(benchmark::kMillisecond);

// Region copies: an offset copy of most of the image and a horizontal mirror.
void BM_RegionOffset(benchmark::State& st) {
  RasterRgba16 src = to_rgba16(distinct_f32());
  for (auto _ : st) {
    // The result is 100 pixels smaller each way, which leaves room for the shift of 50. As 50 is
    // no multiple of the tile size, each full destination tile draws on several source tiles.
    RasterRgba16 r = from_region_rows<Rgba16>(W - 100, H - 100, Rgba16{}, {0, 0, W - 100, H - 100}, src,
                                              OffsetSource{50, 50});
    benchmark::DoNotOptimize(r.tiles.data());
  }
  // Counts the smaller result: 5900 x 3900 pixels of 8 bytes, or 184,080,000 bytes.
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t((W - 100) * (H - 100) * sizeof(Rgba16)));
}
BENCHMARK(BM_RegionOffset)->Name("region_copy/offset_Rgba16")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RegionMirror(benchmark::State& st) {
  RasterRgba16 src = to_rgba16(distinct_f32());
  for (auto _ : st) {
    // 6000 is not a multiple of 256, so mirrored tiles straddle source tiles: destination columns
    // 0 to 255 come from columns 5999 down to 5744, which lie in tile columns 23 and 22.
    RasterRgba16 r = flipped_in_rect(src, {0, 0, W, H}, true, W, H);
    benchmark::DoNotOptimize(r.tiles.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(W * H * sizeof(Rgba16)));
}
BENCHMARK(BM_RegionMirror)->Name("region_copy/mirror_Rgba16")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
