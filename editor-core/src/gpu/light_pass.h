#pragma once
// The light step of a development on the GPU: one dispatch of the kernel "light" from the parameters the
// development layer works out (white balance, exposure, vignetting, the profile's tables, clipping, the masks'
// local light).
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/dispatch.h"

namespace gpu {

struct LightInputs {
  const std::vector<float>* prm = nullptr;   // the kernel's block, LightParams (gpu/dev_params.h), as floats
  const std::vector<float>* maps = nullptr;  // the profile's tables (empty: none)
  const std::vector<float>* grid = nullptr;  // the masks' white-balance grid (empty: none)
  const GpuTexture* local = nullptr;         // masks' exposure, temperature, tint, contrast
  const GpuTexture* area = nullptr;          // masks' highlights, shadows, texture, clarity
  bool want_stops = false;
  // Above 0, the colour also takes the way to white near this clipping level that the highlights and shadows pass
  // makes without a tone map, in its arithmetic: that pass can then be left out.
  float near_clip = 0.0f;
};

struct LightResult {
  bool has_key = false;
  uint64_t key = 0;
  GpuTexture texture;
  std::optional<GpuTexture> stops;
};

// Records the dispatch; the result's textures come from the pool and belong to the caller.
// Rows each invocation of the kernel takes, its group's height apart (the kernel's ROWS): a group covers its
// workgroup's width and four times its height (a software device runs rows of 64 faster than squares of 16).
inline constexpr uint32_t LIGHT_ROWS_EACH = 4;

LightResult record_light(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const LightInputs& in);

}  // namespace gpu
