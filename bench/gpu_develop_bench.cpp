// The 24 MP (6000 x 4000) Bayer DNG from the shared synthetic-photo tool developed on the GPU with default
// settings to a 16-bit TIFF, against LibRaw's own tool (dcraw_emu -4 -T -q 3) and against the CPU path (the
// decode, its follow-up and the camera transform to a 16-bit TIFF), all in the same run; and a whites-only change
// of a 2048 x 1365 preview (the finish alone) against that preview's full development.
// Default settings (Develop{}) include colour noise reduction and sharpening; a second entry develops with the
// settings a raw opened in the program starts with (capture sharpening and the lens corrections on too). Run with
// EDITOR_GPU_PROFILE=1 set for the stage report of each development (its marks wait for the GPU, so the ratios
// are taken from a run without it).
// Lavapipe's GPU is the processor, so beside the wall-clock ratios the run reports the processor seconds each
// side spent (this process's threads for the decode and the development, the child's for dcraw_emu): on a
// machine shared with other work those hold far steadier than the wall clock. Both sides read the file from disk
// (the decode's time includes the read) and write a 16-bit TIFF; which goes first alternates from one iteration to
// the next, and the load is printed at the start and the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../editor-raw/tests/raw_followup_adapter.h"
#include "base/core_log.h"
#include "base/huge_pages.h"
#include "bench_decode.h"
#include "bench_photo.h"
#include "demosaic.h"
#include "develop/camcolor.h"
#include "develop_gpu/driver.h"
#include "gpu/done.h"
#include "io/raw_open.h"
#include "machine_load.h"
#include "raster/pool.h"
#include "raw_bridge.h"
#include "run_command.h"
#include "tiff16.h"
#include "timing.h"

namespace {

// The reference tool's launcher, started while this process is small (run_command.h says why).
[[maybe_unused]] const bool launcher_started = (bench_command::launcher(), true);

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Uninitialised and on huge pages, as the CPU path's buffer below: every sample is written.
std::vector<uint16_t, huge_pages::Allocator<uint16_t>> packed_rgb(const RasterRgba16& r) {
  std::vector<uint16_t, huge_pages::Allocator<uint16_t>> out(r.width * r.height * 3);
  pool::parallel_for(r.height, [&](size_t y) {
    for (uint64_t x = 0; x < r.width; ++x) {
      const Rgba16 p = r.pixel_at(x, y);
      uint16_t* o = &out[(y * r.width + x) * 3];
      o[0] = p.r, o[1] = p.g, o[2] = p.b;
    }
  });
  return out;
}

FinishedDecode decode(const std::vector<uint8_t>& file, Clock::time_point t0) { return decode_bench_photo(file, t0); }

std::vector<uint8_t> read_photo() {
  std::ifstream f(bench_photo_path(), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Develop settings() { return Develop{}; }

// Processor seconds of this process's threads.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The development of settings_of(decoded raw) to a 16-bit TIFF against dcraw_emu and the CPU path.
void develop_to_tiff16(benchmark::State& state, const char* name, Develop (*settings_of)(const DecodedRaw&)) {
  const bench_load::Watch load(name);
  const std::string out = (bench_photo_path().parent_path() / "developed-gpu.tiff").string();
  std::vector<double> decode_ms, gpu_ms, cpu_ms, dcraw_ms, decode_cpu, gpu_cpu, dcraw_cpu, dcraw_peak;
  std::string failed;
  // The decode (from the file on disk), the GPU development and its TIFF, then the CPU path of the same decode.
  const std::function<void()> ours = [&] {
    const auto t0 = Clock::now();
    double c0 = cpu_seconds();
    FinishedDecode done = decode(read_photo(), t0);
    if (!done.raw) {
      failed = "decode failed";
      return;
    }
    decode_ms.push_back(ms_since(t0));
    decode_cpu.push_back(cpu_seconds() - c0);
    const LinearImage view = LinearImage::of(*done.raw, false);
    const uint64_t w = view.width, h = view.height;

    auto t = Clock::now();
    c0 = cpu_seconds();
    const Develop d = settings_of(*done.raw);
    auto developed = develop_gpu::develop_on_gpu(view, *done.raw, done.shot, d, 1, Space::Srgb);
    if (!developed) {
      failed = "GPU development failed: " + std::string(gpu::to_string(developed.error()));
      return;
    }
    if (!bench_tiff::write(out, packed_rgb(developed->raster).data(), uint32_t(w), uint32_t(h))) failed = "tiff";
    gpu_ms.push_back(ms_since(t));
    gpu_cpu.push_back(cpu_seconds() - c0);

    // The CPU path of the same decode: the camera transform to linear ProPhoto, packed and written.
    t = Clock::now();
    const camcolor::Transform tr = done.raw->camera_color
                                       ? develop_camera_transform(*done.raw->camera_color, camcolor::RequestedWhite::shot())
                                       : camcolor::Transform{{1, 1, 1}, color::IDENTITY, {}};
    // Uninitialised and on huge pages, as the program's own buffers: every sample is written below.
    std::vector<uint16_t, huge_pages::Allocator<uint16_t>> cpu(w * h * 3);
    pool::parallel_for_chunks(w * h, 65536, [&](size_t b, size_t e) {
      for (size_t i = b; i < e; ++i) {
        const auto c = tr.apply(view.at(i));
        for (int k = 0; k < 3; ++k)
          cpu[i * 3 + k] = static_cast<uint16_t>(std::clamp(c[k], 0.0f, 1.0f) * 65535.0f + 0.5f);
      }
    });
    if (!bench_tiff::write(out, cpu.data(), uint32_t(w), uint32_t(h))) failed = "tiff";
    cpu_ms.push_back(ms_since(t));
    gpu::release_cached_resources();
  };
  const std::function<void()> theirs = [&] {
    const auto run = bench_command::launcher().run({"dcraw_emu", "-4", "-T", "-q", "3", bench_photo_path().string()});
    if (!run.ok) failed = "dcraw_emu failed";
    dcraw_ms.push_back(run.seconds * 1e3);
    dcraw_cpu.push_back(run.cpu_seconds);
    dcraw_peak.push_back(run.peak_bytes);
  };
  size_t round = 0;
  for (auto _ : state) {
    bench_timing::rotated_round(round++, {ours, theirs});
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
  }
  const double dec = median(decode_ms), g = median(gpu_ms), c = median(cpu_ms), dc = median(dcraw_ms);
  state.counters["decode_ms"] = dec;
  state.counters["gpu_develop_ms"] = g;
  state.counters["cpu_develop_ms"] = c;
  state.counters["dcraw_emu_ms"] = dc;
  state.counters["ratio_to_dcraw_emu"] = (dec + g) / dc;
  state.counters["ratio_to_cpu_path"] = (dec + g) / (dec + c);
  state.counters["cpu_path_ratio_to_dcraw_emu"] = (dec + c) / dc;
  const double dec_s = median(decode_cpu), g_s = median(gpu_cpu), dc_s = median(dcraw_cpu);
  state.counters["decode_cpu_s"] = dec_s;
  state.counters["gpu_develop_cpu_s"] = g_s;
  state.counters["dcraw_emu_cpu_s"] = dc_s;
  state.counters["dcraw_emu_peak_GB"] = median(dcraw_peak) / 1e9;
  if (dc_s > 0) state.counters["cpu_seconds_ratio_to_dcraw_emu"] = (dec_s + g_s) / dc_s;
  load.report(state);
}

void BM_GpuDevelopToTiff16_vs_DcrawEmu_and_Cpu(benchmark::State& state) {
  develop_to_tiff16(state, __func__, [](const DecodedRaw&) { return settings(); });
}
BENCHMARK(BM_GpuDevelopToTiff16_vs_DcrawEmu_and_Cpu)->Unit(benchmark::kMillisecond)->Iterations(4);

// The settings a raw opened in the program starts with: capture sharpening, the lens profile and chromatic
// aberration on as well.
void BM_GpuDevelopToTiff16_OpenDefaults_vs_DcrawEmu_and_Cpu(benchmark::State& state) {
  develop_to_tiff16(state, __func__, io::default_develop_for_raw);
}
BENCHMARK(BM_GpuDevelopToTiff16_OpenDefaults_vs_DcrawEmu_and_Cpu)->Unit(benchmark::kMillisecond)->Iterations(4);

// A whites-only change of a 2048 x 1365 preview reruns the finish alone.
void BM_PreviewWhitesOnly_vs_FullDevelopment(benchmark::State& state) {
  const bench_load::Watch load(__func__);
  FinishedDecode done = decode(read_photo(), Clock::now());
  if (!done.raw) {
    state.SkipWithError("decode failed");
    return;
  }
  const LinearImage full = LinearImage::of(*done.raw, false);
  DecodedRaw preview;
  LinearPixelsF32 px;
  const std::vector<Rgb> reduced = full.at_size(2048, 1365);
  px.pixels.assign(reduced.begin(), reduced.end());
  preview.pixels = std::move(px);
  preview.width = 2048;
  preview.height = 1365;
  preview.camera_color = done.raw->camera_color;
  preview.white = done.raw->white;
  preview.ca = done.raw->ca;
  const LinearImage view = LinearImage::of(preview, false);
  const float scale = 2048.0f / 6000.0f;
  std::vector<double> full_ms, finish_ms;
  float whites = 0;
  for (auto _ : state) {
    gpu::release_cached_resources();
    Develop d = settings();
    auto t = Clock::now();
    if (!develop_gpu::develop_on_gpu(view, preview, done.shot, d, scale, Space::Srgb)) state.SkipWithError("failed");
    full_ms.push_back(ms_since(t));
    whites += 7;
    d.whites = whites;
    t = Clock::now();
    if (!develop_gpu::develop_on_gpu(view, preview, done.shot, d, scale, Space::Srgb)) state.SkipWithError("failed");
    finish_ms.push_back(ms_since(t));
  }
  state.counters["full_ms"] = median(full_ms);
  state.counters["whites_only_ms"] = median(finish_ms);
  state.counters["ratio"] = median(finish_ms) / median(full_ms);
  load.report(state);
}
BENCHMARK(BM_PreviewWhitesOnly_vs_FullDevelopment)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
