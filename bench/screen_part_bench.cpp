// The on-screen part of a zoomed raw photo: a 1600 x 1000 part of the 24 MP (6000 x 4000) DNG from the shared
// synthetic-photo tool developed at full scale, against the full development of the same photo in the same run;
// the first part sends its region up, a pan inside the region reuses it. Both are waited for on the GPU.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench_decode.h"
#include "bench_photo.h"
#include "composite/screen_part.h"
#include "develop_gpu/driver.h"
#include "gpu/done.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void wait_gpu() {
  if (auto ctx = gpu::context()) (*ctx)->wait_idle();
}

void BM_ScreenPart1600x1000_vs_FullDevelopment(benchmark::State& state) {
  std::ifstream f(bench_photo_path(), std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  FinishedDecode done = decode_bench_photo(file, Clock::now());
  if (!done.raw) {
    state.SkipWithError("decode failed");
    return;
  }
  RawLayer raw;
  raw.shot = done.shot;
  raw.width = done.raw->width;
  raw.height = done.raw->height;
  const LinearImage image = LinearImage::of(*done.raw, false);
  std::vector<double> full_ms, part_ms, pan_ms;
  for (auto _ : state) {
    gpu::release_cached_resources();
    auto t = Clock::now();
    if (!develop_gpu::develop_on_gpu(image, *done.raw, done.shot, raw.develop, 1.0f, Space::Srgb))
      state.SkipWithError("full development failed");
    full_ms.push_back(ms_since(t));

    gpu::release_cached_resources();
    develop_gpu::PartCache cache;
    t = Clock::now();
    PartMessage first = develop_screen_part(cache, raw, *done.raw, Space::Srgb, raw.width, raw.height, 1.0f,
                                            {2176, 1504, 3776, 2504});
    wait_gpu();
    part_ms.push_back(ms_since(t));
    if (!first.part) state.SkipWithError("no part");
    t = Clock::now();
    PartMessage pan = develop_screen_part(cache, raw, *done.raw, Space::Srgb, raw.width, raw.height, 1.0f,
                                          {2240, 1536, 3840, 2536});
    wait_gpu();
    pan_ms.push_back(ms_since(t));
    if (!pan.part) state.SkipWithError("no part after the pan");
  }
  state.counters["full_ms"] = median(full_ms);
  state.counters["part_ms"] = median(part_ms);
  state.counters["pan_ms"] = median(pan_ms);
  state.counters["ratio_part_to_full"] = median(part_ms) / median(full_ms);
  state.counters["ratio_pan_to_full"] = median(pan_ms) / median(full_ms);
}
BENCHMARK(BM_ScreenPart1600x1000_vs_FullDevelopment)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
