#pragma once
// What a pass hands on: a texture it alone owns, a shared one (also held by a cache), or nothing new (its input
// stands for its output).
#include <optional>

#include "gpu/dispatch.h"

namespace develop_gpu {

struct PassImage {
  std::optional<gpu::GpuTexture> owned;
  gpu::SharedTexture shared;

  static PassImage input() { return {}; }
  static PassImage own(gpu::GpuTexture t) { return {std::move(t), nullptr}; }
  static PassImage share(gpu::SharedTexture t) { return {std::nullopt, std::move(t)}; }

  bool is_input() const { return !owned && !shared; }
  // The texture, or the given input when the pass changed nothing.
  const gpu::GpuTexture& or_input(const gpu::GpuTexture& input) const {
    return owned ? *owned : shared ? *shared : input;
  }
  // An owned texture goes back to the pool, and so does a shared one held by nobody else (the finish's own
  // target); otherwise a shared one loses this reference.
  void release(gpu::TexturePool& pool) {
    if (owned) pool.give_back(std::move(*owned));
    owned.reset();
    if (shared && shared.use_count() == 1) pool.give_back(std::move(*shared));
    shared.reset();
  }
};

}  // namespace develop_gpu
