#pragma once
// The histogram of a composite on the GPU: counts of red, green, blue and luminosity on 256 levels each over a
// subsample of the texture, counted per workgroup and read back without the frame waiting for it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "gpu/context.h"
#include "raster/histogram_bins.h"

namespace gpu {

// The sampling step: every 4th pixel in each direction at rest; while a pointer button is held, enough to
// sample about 2^19 pixels of a large composite (never less than 4).
uint32_t histogram_step(uint64_t width, uint64_t height, bool pointer_held);

// A computation whose counts have not been read yet.
class HistogramReadback {
 public:
  enum class State : uint8_t { Waiting = 0, Mapped = 1, Failed = 2 };
  HistogramReadback(ContextRef ctx, Buffer read, std::shared_ptr<std::atomic<uint8_t>> state)
      : ctx_(std::move(ctx)), read_(std::move(read)), state_(std::move(state)) {}
  // While waiting, polls the device once (never blocks) so that the mapping can complete; when mapped, copies
  // the counts into `out` and releases the mapping. `out` is untouched unless the state is Mapped.
  State poll(::HistogramBins& out);
  const ContextRef& context() const { return ctx_; }

 private:
  ContextRef ctx_;
  Buffer read_;
  std::shared_ptr<std::atomic<uint8_t>> state_;
};

// Records the "histogram" kernel over every step-th pixel of the texture (which must be made on `ctx`),
// copies the 4096 bytes of bins to a read buffer, submits and asks for the mapping. The caller holds the device
// guard and the error scopes: errors go to them.
Result<HistogramReadback> start_histogram(const ContextRef& ctx, const GpuTexture& source, uint32_t step);

}  // namespace gpu
