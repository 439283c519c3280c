// GPU core: upload and read-back of a 6000 x 4000 image against memcpy of the same bytes, kernel compilation
// (the warm-up), and the cost of recording and running one kernel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gpu/dispatch.h"
#include "gpu/kernels.h"
#include "gpu/reduce.h"
#include "gpu/seam.h"
#include "gpu/submit.h"
#include "gpu/transfer.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

gpu::ContextRef ctx_or_skip(benchmark::State& state) {
  auto c = gpu::context();
  if (!c) state.SkipWithError("no GPU context");
  return c ? *c : nullptr;
}

RasterRgba16 distinct_tiles_raster() {
  RasterRgba16 r = RasterRgba16::filled_rgba16(W, H, Rgba16{});
  for (size_t i = 0; i < r.tiles.size(); ++i) {
    Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
    Rgba16* d = t.make_mut();
    for (size_t k = 0; k < TILE_SAMPLES; ++k) d[k] = Rgba16{uint16_t(k), uint16_t(i), uint16_t(k ^ i), 65535};
    r.tiles[i] = std::move(t);
  }
  return r;
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(W * H * 8)->Arg(W * H * 16)->Unit(benchmark::kMillisecond);

// A device without 16-bit unorm textures, as far as uploads can tell.
struct FloatUploads final : gpu::Seam {
  bool float_uploads() override { return true; }
};

// Every tile sent (a new layer), until the GPU has the texture.
void BM_UploadRgba16_6000x4000(benchmark::State& state) {
  static FloatUploads float_uploads;
  gpu::install_seam(state.range(0) != 0 ? &float_uploads : nullptr);
  auto ctx = ctx_or_skip(state);
  if (!ctx) {
    gpu::install_seam(nullptr);
    return;
  }
  RasterRgba16 r = distinct_tiles_raster();
  uint64_t stamp = 0;
  for (auto _ : state) {
    std::vector<gpu::TileTextureEntry<Rgba16>> entries;
    gpu::upload_raster_texture(*ctx, entries, 1, r, ++stamp);
    ctx->wait_idle();
  }
  gpu::install_seam(nullptr);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W * H * 8));
  state.SetLabel(state.range(0) ? "as Rgba32Float" : "as Rgba16Unorm");
}
BENCHMARK(BM_UploadRgba16_6000x4000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unchanged raster: tile identities only.
void BM_UploadUnchanged_6000x4000(benchmark::State& state) {
  auto ctx = ctx_or_skip(state);
  if (!ctx) return;
  RasterRgba16 r = distinct_tiles_raster();
  std::vector<gpu::TileTextureEntry<Rgba16>> entries;
  gpu::upload_raster_texture(*ctx, entries, 1, r, 0);
  ctx->wait_idle();
  uint64_t stamp = 0;
  for (auto _ : state) benchmark::DoNotOptimize(gpu::upload_raster_texture(*ctx, entries, 1, r, ++stamp));
}
BENCHMARK(BM_UploadUnchanged_6000x4000)->Unit(benchmark::kMicrosecond);

// A composite-sized float texture read back into a float raster.
void BM_ReadBackRgbaF32_6000x4000(benchmark::State& state) {
  auto ctx = ctx_or_skip(state);
  if (!ctx) return;
  gpu::GpuTexture tex = gpu::GpuTexture::create(ctx->device, W, H, gpu::TextureFormat::Rgba32Float);
  ctx->wait_idle();
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(W, H, RgbaF32{});
  for (auto _ : state) {
    auto s = gpu::read_back_into_raster(*ctx, tex, r, 0, 0, PixelRect{0, 0, W, H});
    if (!s) state.SkipWithError("read-back failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(W * H * 16));
}
BENCHMARK(BM_ReadBackRgbaF32_6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compilation of every built kernel from an empty cache, as the warm-up does it.
void BM_WarmUpAllBuiltKernels(benchmark::State& state) {
  auto ctx = ctx_or_skip(state);
  if (!ctx) return;
  int built = 0;
  for (auto _ : state) {
    {
      std::lock_guard lk(ctx->kernels_mutex);
      ctx->kernels.clear();
    }
    gpu::warm_up_pipelines();
    built = static_cast<int>(ctx->kernels.size());
  }
  state.counters["kernels"] = built;
}
BENCHMARK(BM_WarmUpAllBuiltKernels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompileKernel(benchmark::State& state) {
  auto ctx = ctx_or_skip(state);
  if (!ctx) return;
  const std::string_view name = gpu::kernel_table()[static_cast<size_t>(state.range(0))].name;
  for (auto _ : state) {
    {
      std::lock_guard lk(ctx->kernels_mutex);
      ctx->kernels.erase(std::string(name));
    }
    benchmark::DoNotOptimize(gpu::pipeline(*ctx, name));
  }
  state.SetLabel(std::string(name));
}
BENCHMARK(BM_CompileKernel)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->UseRealTime();

// Recording one kernel (pipeline and parameters cached, one bind group): the CPU cost of run_kernel.
void BM_DispatchRecord(benchmark::State& state) {
  auto ctx = ctx_or_skip(state);
  if (!ctx) return;
  gpu::GpuTexture src = gpu::GpuTexture::create(ctx->device, 16, 16, gpu::TextureFormat::Rgba32Float);
  gpu::GpuTexture dst = gpu::GpuTexture::create(ctx->device, 16, 16, gpu::TextureFormat::Rgba32Float);
  const std::vector<float> prm = {16, 16, 1};
  gpu::KernelBatch batch(ctx, 0);
  int64_t n = 0;
  for (auto _ : state) {
    gpu::run_kernel(batch, "box4_2d",
                    {gpu::Binding::read(src), gpu::Binding::written(dst),
                     gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, prm))},
                    1, 1);
    if (++n % 1000 == 0) {
      state.PauseTiming();
      batch.submit();
      ctx->wait_idle();
      state.ResumeTiming();
    }
  }
  batch.submit();
  ctx->wait_idle();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchRecord)->Unit(benchmark::kMicrosecond);

// A batch of 100 tiny kernels recorded, submitted and waited for: the per-kernel cost end to end.
void BM_DispatchRoundTrip100(benchmark::State& state) {
  auto ctx = ctx_or_skip(state);
  if (!ctx) return;
  gpu::GpuTexture src = gpu::GpuTexture::create(ctx->device, 16, 16, gpu::TextureFormat::Rgba32Float);
  gpu::GpuTexture dst = gpu::GpuTexture::create(ctx->device, 16, 16, gpu::TextureFormat::Rgba32Float);
  const std::vector<float> prm = {16, 16, 1};
  for (auto _ : state) {
    gpu::KernelBatch batch(ctx, 0);
    for (int i = 0; i < 100; ++i)
      gpu::run_kernel(batch, "box4_2d",
                      {gpu::Binding::read(src), gpu::Binding::written(dst),
                       gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, prm))},
                      1, 1);
    batch.submit();
    ctx->wait_idle();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_DispatchRoundTrip100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A whole 6000 x 4000 composite reduced to 1024 pixels for the tools and read back, as the canvas asks for it
// (device guard and error scopes held), against the memcpy of the composite's bytes above.
void BM_ReduceForToolsTo1024(benchmark::State& state) {
  auto ctx = ctx_or_skip(state);
  if (!ctx) return;
  gpu::GpuTexture src = gpu::GpuTexture::create(ctx->device, W, H, gpu::TextureFormat::Rgba32Float);
  {
    // Varied colours and opacities, so that no footprint is trivially uniform.
    std::vector<float> rows(W * 256 * 4);
    for (uint64_t y0 = 0; y0 < H; y0 += 256) {
      const uint64_t n = std::min<uint64_t>(256, H - y0);
      for (uint64_t y = 0; y < n; ++y)
        for (uint64_t x = 0; x < W; ++x) {
          float* p = &rows[(y * W + x) * 4];
          const uint32_t h = uint32_t((x * 2654435761u) ^ ((y0 + y) * 40503u));
          p[0] = float(h & 255) / 255.0f;
          p[1] = float((h >> 8) & 255) / 255.0f;
          p[2] = float((h >> 16) & 255) / 255.0f;
          p[3] = float((h >> 24) & 255) / 255.0f;
        }
      ctx->device->write_image(src.texture, 0, static_cast<uint32_t>(y0), W, static_cast<uint32_t>(n), rows.data(),
                               W * 16);
    }
    ctx->wait_idle();
  }
  const uint64_t w = static_cast<uint64_t>(state.range(0)), h = (w * H + W / 2) / W;
  for (auto _ : state) {
    gpu::GpuContext::DeviceGuard guard = ctx->device_guard();
    gpu::ErrorScopes scopes(*ctx);
    gpu::Result<RasterRgbaF32> r = gpu::reduce_for_tools(ctx, w, h, src);
    if (scopes.pop_and_log() || !r) {
      state.SkipWithError("reduction failed");
      return;
    }
    benchmark::DoNotOptimize(r->width);
  }
  state.SetLabel(std::to_string(w) + " x " + std::to_string(h));
}
BENCHMARK(BM_ReduceForToolsTo1024)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
