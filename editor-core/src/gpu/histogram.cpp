/*
 * Counts a texture's levels on the GPU and hands them over later, without blocking.
 * start_histogram records the kernel and a copy to a readback buffer, submits, then asks for the
 * mapping; the mapping's callback sets an atomic state that HistogramReadback::poll reads until
 * the counts can be copied out.
 */
#include "gpu/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/dispatch.h"
#include "gpu/param_block.h"

namespace gpu {

namespace {
constexpr uint64_t BIN_BYTES = 1024 * 4;
constexpr double HELD_SAMPLES = 524288.0;

// The kernel's parameter block, member for member.
struct HistogramParams {
  float sample_step;
};

}  // namespace

uint32_t histogram_step(uint64_t width, uint64_t height, bool pointer_held) {
  if (!pointer_held) return 4;
  // An 8000 by 6000 composite gives the root of about 91.6, or 9.57, rounded up to a step of 10:
  // 800 by 600 samples, under the target.
  const double s = std::ceil(std::sqrt(double(width) * double(height) / HELD_SAMPLES));
  return static_cast<uint32_t>(std::clamp(s, 4.0, 65536.0));
}

HistogramReadback::State HistogramReadback::poll(::HistogramBins& out) {
  if (state_->load() == uint8_t(State::Waiting) && ctx_ && ctx_->device) {
    auto guard = ctx_->device_guard();
    ctx_->device->poll_nonblocking();
  }
  // Read again after polling the device, so a mapping completed by that poll is delivered in this
  // same call.
  const auto s = static_cast<State>(state_->load());
  if (s == State::Mapped) {
    if (read_ && read_->host) {
      std::memcpy(out.data(), read_->host, BIN_BYTES);
      ctx_->device->unmap(read_);
    } else {
      return State::Failed;
    }
  }
  return s;
}

Result<HistogramReadback> start_histogram(const ContextRef& ctx, const GpuTexture& source, uint32_t step) {
  if (!ctx || !ctx->device || source.width == 0 || source.height == 0) return fail(GpuDevelopError::Failed);
  step = std::max<uint32_t>(step, 1);
  Buffer bins = ctx->device->create_buffer(BIN_BYTES, BufferUsage::Storage);
  Buffer read = ctx->device->create_buffer(BIN_BYTES, BufferUsage::Readback);
  if (!bins->buffer || !bins->host || !read->buffer) return fail(GpuDevelopError::Failed);
  // The kernel adds to the bins: they start at zero (the buffer is host-visible).
  std::memset(bins->host, 0, BIN_BYTES);
  // Rounded up so the last partial step is sampled too: a width of 4001 at step 4 gives 1001
  // columns, the last at pixel 4000.
  const uint64_t sx = (source.width + step - 1) / step, sy = (source.height + step - 1) / step;
  KernelBatch batch(ctx, 0);
  const HistogramParams prm{.sample_step = float(step)};
  run_kernel_over(batch, "histogram",
                  {Binding::read(source), Binding::buf(bins), Binding::buf(gpu_params_buffer(*ctx, floats_of(prm)))},
                  sx, sy);
  batch.encoder.copy_buffer(bins, read, BIN_BYTES);
  batch.submit();
  auto state = std::make_shared<std::atomic<uint8_t>>(uint8_t(HistogramReadback::State::Waiting));
  // The callback shares ownership of the state, so it may still run after the HistogramReadback is
  // gone.
  ctx->device->map_read_async(read, [state](bool ok) {
    state->store(uint8_t(ok ? HistogramReadback::State::Mapped : HistogramReadback::State::Failed));
  });
  return HistogramReadback(ctx, std::move(read), std::move(state));
}

}  // namespace gpu
