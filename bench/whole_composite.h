#pragma once
// The whole document composited on the GPU, as the canvas composite is, and waited for: the composite runs on the
// GPU after the call returns, and the timed read-backs must not pay for it.
#include <cstdint>
#include <optional>

#include "composite/view_composite.h"

namespace bench_doc {

inline std::optional<gpu::ViewOutput> whole_composite(const Document& d) {
  static gpu::LayerTextureCache cache;
  gpu::Result<gpu::ViewComposite> vc = gpu::ViewComposite::begin(cache, d, 0);
  if (!vc) return std::nullopt;
  gpu::Result<std::optional<gpu::ViewOutput>> r = vc->run(cache, UINT64_MAX);
  if (!r || !*r) return std::nullopt;
  if ((*r)->context) (*r)->context->wait_idle();
  return **r;
}

}  // namespace bench_doc
