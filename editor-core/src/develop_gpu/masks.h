#pragma once
// The development masks on the GPU: each mask's coverage from its shapes and brush strokes, and the local
// planes that sum coverage times control for four kinds a plane, which the later passes read.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "develop/develop.h"
#include "gpu/dispatch.h"

namespace develop_gpu {

inline constexpr uint8_t NO_KIND = 255;
using KindGroup = std::array<uint8_t, 4>;

// The light under each auto-mask point: (stops, red share, blue share).
using BrushRefs = std::vector<std::array<float, 3>>;

// What auto-masked brushes follow: the frame's light (camera light after the lens) and the references.
struct BrushInput {
  const gpu::GpuTexture* light = nullptr;
  std::shared_ptr<const BrushRefs> refs;
};

// The masks that are on, have an amount and parts, and some local control not 0 (NaN counts), in order.
std::vector<const rawmask::Mask*> active_masks(const rawmask::Masks& masks);
// Whether such a mask has a non-zero control of one of the kinds.
bool masks_use_any_kind(const rawmask::Masks& masks, std::span<const uint8_t> kinds);
// A control's scale into the units of the photo's own control.
float local_scale(uint8_t kind);

// One plane per group (Rgba32Float, the pool's size, the caller's), none where no active mask acts through it.
std::vector<std::optional<gpu::GpuTexture>> local_planes(gpu::KernelBatch& batch, gpu::TexturePool& pool,
                                                         const rawmask::Masks& masks,
                                                         std::span<const KindGroup> groups, const BrushInput& brush);

// The mask's coverage times its amount (R32Float, the pool's size); ref_start: the first reference of its own
// auto strokes.
gpu::GpuTexture mask_coverage(gpu::KernelBatch& batch, gpu::TexturePool& pool, const rawmask::Mask& mask,
                              const BrushInput& brush, size_t ref_start);

// The CPU side of one brush part: stroke and segment records and the tile lists, cut into dispatches of whole
// rows of tiles whose list fits in `max_bytes`.
struct BrushDispatch {
  uint64_t first_row = 0, rows = 0;
  std::vector<uint32_t> tiles;
};
struct BrushBuffers {
  std::vector<float> strokes, segs;
  uint64_t tiles_across = 0, tiles_down = 0;
  std::vector<BrushDispatch> dispatches;
  bool cut = false;  // a single row of tiles did not fit: its later segments were left out
};
struct FrameSpot {
  uint64_t width = 0, height = 0, x0 = 0, y0 = 0;
  float px = 1;
};
BrushBuffers prepare_brush(const std::vector<rawmask::Stroke>& strokes, const BrushRefs* refs, size_t ref_start,
                           const FrameSpot& frame, uint64_t max_bytes);

}  // namespace develop_gpu
