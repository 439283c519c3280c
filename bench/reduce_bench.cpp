// Reduced images for tools: a 6000 x 4000, 20-layer document composited on the GPU as the canvas composites it,
// then its composite reduced to 1024 pixels and read back, as the canvas's read-back for the tools asks for it.
#include <benchmark/benchmark.h>

#include <optional>

#include "gpu/reduce.h"
#include "gpu/submit.h"
#include "noise_document.h"
#include "whole_composite.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

void BM_ReduceCompositeTo1024(benchmark::State& state) {
  const BlendMode modes[] = {BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen, BlendMode::Overlay,
                             BlendMode::Darken, BlendMode::Lighten, BlendMode::SoftLight, BlendMode::Difference};
  static const Document d = bench_doc::noise_document(W, H, 20, modes);
  static const std::optional<gpu::ViewOutput> out = bench_doc::whole_composite(d);
  if (!out || !out->top || !out->context) {
    state.SkipWithError("no GPU composite");
    return;
  }
  const gpu::ContextRef& ctx = out->context;
  for (auto _ : state) {
    gpu::GpuContext::DeviceGuard guard = ctx->device_guard();
    gpu::ErrorScopes scopes(*ctx);
    gpu::Result<RasterRgbaF32> r = gpu::reduce_for_tools(ctx, 1024, 683, *out->top);
    if (scopes.pop_and_log() || !r) {
      state.SkipWithError("reduction failed");
      return;
    }
    benchmark::DoNotOptimize(r->width);
  }
  state.SetLabel(std::to_string(out->top->width) + " x " + std::to_string(out->top->height) + " " +
                 std::string(gpu::format_name(out->top->format)));
}
BENCHMARK(BM_ReduceCompositeTo1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
