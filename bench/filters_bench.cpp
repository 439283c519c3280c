// Filters on a 6000 x 4000 Rgba16 layer, with the matching libvips command-line operations timed on the same
// image in the same run for comparison. The vips runs include process start and reading and writing the
// image; the "vips_copy" entry measures that overhead alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alternating.h"
#include "run_command.h"
#include "filters/filters.h"
#include "raster/pool.h"
#include "raster/raster.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

uint16_t sample(uint64_t x, uint64_t y, int c) {
  // Smooth gradients with fine texture, like a photograph.
  uint64_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA6Bu) ^ (uint64_t(c) * 0xC2B2AE35u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  double base = 0.5 + 0.35 * std::sin(double(x) * 0.003 + c) * std::cos(double(y) * 0.004 - c);
  double v = base + (double(h & 0xFFFF) / 65535.0 - 0.5) * 0.1;
  return quantize16(float(v));
}

const RasterRgba16& layer() {
  static const RasterRgba16 r = from_fn<Rgba16>(W, H, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), 65535};
  });
  return r;
}

const RasterRgba16& translucent_layer() {
  static const RasterRgba16 r = from_fn<Rgba16>(W, H, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), uint16_t(x < 100 ? 0 : 65535)};
  });
  return r;
}

// Opaque but for one pixel near the end, in a row the blur's first look at the layer passes over: the blur
// finds it only as it reads that pixel, and starts again as for a translucent layer (its worst case).
const RasterRgba16& late_translucent_layer() {
  static const RasterRgba16 r = [] {
    RasterRgba16 l = layer();
    const uint64_t x = W - 1, y = H - 1;
    l.tiles[(y >> TILE_SHIFT) * l.tiles_x + (x >> TILE_SHIFT)].make_mut()[((y & (TILE_SIDE - 1)) << TILE_SHIFT) |
                                                                       (x & (TILE_SIDE - 1))]
        .a = 65534;
    return l;
  }();
  return r;
}

void run_filter(benchmark::State& state, const Filter& f, const RasterRgba16& in) {
  for (auto _ : state) {
    RasterRgba16 out = apply_filter_full_resolution(f, in);
    benchmark::DoNotOptimize(out.tiles.data());
  }
}

void BM_gaussian(benchmark::State& s) { run_filter(s, Filter(Filter::Gaussian{float(s.range(0))}), layer()); }
void BM_gaussian_translucent(benchmark::State& s) {
  run_filter(s, Filter(Filter::Gaussian{float(s.range(0))}), translucent_layer());
}
void BM_gaussian_late_translucent(benchmark::State& s) {
  run_filter(s, Filter(Filter::Gaussian{float(s.range(0))}), late_translucent_layer());
}
void BM_median_r5(benchmark::State& s) { run_filter(s, Filter(Filter::Median{5.0f}), layer()); }
void BM_unsharp(benchmark::State& s) { run_filter(s, Filter(Filter::Unsharp{1.0f, 1.0f, 0.0f}), layer()); }
void BM_minimum_r10(benchmark::State& s) { run_filter(s, Filter(Filter::Minimum{10.0f}), layer()); }
void BM_maximum_r10(benchmark::State& s) { run_filter(s, Filter(Filter::Maximum{10.0f}), layer()); }
// Closer to the rows (sheared rows) and closer to the columns (the plane read as its transpose).
void BM_motion_len25(benchmark::State& s) {
  run_filter(s, Filter(Filter::Motion{float(s.range(0)), 25.0f}), layer());
}

// Processor seconds used by every thread of the process so far.
double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The Gaussian blur against the memory-bandwidth floor, timed alternately in one run: a parallel copy of the
// three colour planes (f32, 6000 x 4000 each) into buffers already mapped, once per pass the blur makes over
// memory. Up to sigma 3 both directions run in one pass from the layer to the result (nothing plane-sized in
// between), so one copy; above it the row passes write planes that the column passes read, so two.
// ratio = blur / floor in wall time; cpu_ratio the same in processor time of all threads, which a shared,
// loaded machine disturbs less.
void BM_gaussian_vs_floor(benchmark::State& state) {
  const Filter f(Filter::Gaussian{float(state.range(0))});
  const size_t plane = size_t(W) * H;
  static std::vector<float> src(3 * plane, 0.5f), dst(3 * plane, 0.0f);
  const int passes = state.range(0) <= 3 ? 1 : 2;
  std::vector<double> cpu_ours, cpu_floor;
  const auto timed_cpu = [](std::vector<double>& into, auto&& f) {
    const double t0 = process_cpu_seconds();
    f();
    into.push_back(process_cpu_seconds() - t0);
  };
  const auto floor = [&] {
    timed_cpu(cpu_floor, [&] {
      for (int pass = 0; pass < passes; ++pass)
        pool::parallel_for_chunks(src.size(), size_t(1) << 18, [&](size_t a, size_t b) {
          std::memcpy(dst.data() + a, src.data() + a, (b - a) * sizeof(float));
        });
    });
    return true;
  };
  const auto ours = [&] {
    timed_cpu(cpu_ours, [&] { benchmark::DoNotOptimize(apply_filter_full_resolution(f, layer()).tiles.data()); });
  };
  bench_alternating::compare(state, ours, floor, [] { return "the floor copy failed"; }, 7);
  state.counters["cpu_ratio"] = bench_timing::median(cpu_ours) / bench_timing::median(cpu_floor);
  state.counters["floor_passes"] = passes;
  state.counters["ours_cpu_ms"] = bench_timing::median(cpu_ours) * 1e3;
  state.counters["floor_cpu_ms"] = bench_timing::median(cpu_floor) * 1e3;
}
BENCHMARK(BM_gaussian_vs_floor)->Arg(2)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(1);

BENCHMARK(BM_gaussian)->Arg(2)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_gaussian_translucent)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_gaussian_late_translucent)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_median_r5)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_unsharp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_minimum_r10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_maximum_r10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_motion_len25)->Arg(30)->Arg(75)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// --- vips on the same pixels ---

const std::string kDir = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/kestrava-bench-" +
                         std::to_string(getpid());
const std::string& dir() { return kDir; }

using bench_command::run;

// The layer as a vips image file, written once.
const std::string& vips_input() {
  static const std::string path = [] {
    std::string d = dir();
    run({"mkdir", "-p", d});
    std::string raw = d + "/layer.raw";
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    if (!f) return std::string();
    std::vector<Rgba16> px = layer().to_vec();
    std::fwrite(px.data(), sizeof(Rgba16), px.size(), f);
    std::fclose(f);
    std::string v = d + "/layer.v";
    bool ok = run({"vips", "rawload", raw, v, std::to_string(W), std::to_string(H), "4", "--format", "ushort",
                   "--interpretation", "rgb16"});
    std::remove(raw.c_str());
    return ok ? v : std::string();
  }();
  return path;
}

void run_vips(benchmark::State& state, std::vector<std::string> args) {
  const std::string& in = vips_input();
  if (in.empty()) {
    state.SkipWithError("vips is not available");
    return;
  }
  std::string out = dir() + "/out.v";
  args.insert(args.begin() + 2, in);
  args.insert(args.begin() + 3, out);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = run(args);
    auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
      state.SkipWithError("vips failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  std::remove(out.c_str());
}

void BM_vips_copy(benchmark::State& s) { run_vips(s, {"vips", "copy"}); }
void BM_vips_gaussblur(benchmark::State& s) { run_vips(s, {"vips", "gaussblur", std::to_string(s.range(0))}); }
void BM_vips_rank_median_r5(benchmark::State& s) { run_vips(s, {"vips", "rank", "11", "11", "60"}); }
void BM_vips_sharpen(benchmark::State& s) { run_vips(s, {"vips", "sharpen", "--sigma", "1"}); }
void BM_vips_rank_min_r10(benchmark::State& s) { run_vips(s, {"vips", "rank", "21", "21", "0"}); }

BENCHMARK(BM_vips_copy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_vips_gaussblur)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_vips_gaussblur)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_vips_rank_median_r5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_vips_sharpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_vips_rank_min_r10)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

struct Cleanup {
  ~Cleanup() { run({"rm", "-rf", kDir}); }
} cleanup;

}  // namespace
