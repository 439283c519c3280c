#pragma once
// The bracket of GPU work outside the pass driver's own: the context, the three error scopes, the work, the
// scopes popped with each caught error logged as "GPU: ...", and one retry on a fresh context after a lost device.
#include <functional>

#include "gpu/submit.h"

namespace develop_gpu {

template <class T>
gpu::Result<T> in_gpu_bracket(const std::function<gpu::Result<T>(const gpu::ContextRef&)>& work) {
  gpu::Result<T> result = fail(gpu::GpuDevelopError::Failed);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto ctx = gpu::context();
    if (!ctx) return fail(ctx.error());
    {
      gpu::ErrorScopes scopes(**ctx);
      result = work(*ctx);
      const bool lost = (*ctx)->lost && (*ctx)->lost->load();
      if (scopes.pop_and_log() || lost) result = fail(gpu::GpuDevelopError::Failed);
    }
    const bool lost = (*ctx)->lost && (*ctx)->lost->load();
    if (!result && result.error() == gpu::GpuDevelopError::Failed && attempt == 0 && lost) continue;
    break;
  }
  return result;
}

}  // namespace develop_gpu
