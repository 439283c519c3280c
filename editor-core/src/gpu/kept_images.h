#pragma once
// GPU images kept between developments: the context's kept results of early passes (found again by what they
// hold), and the process's three most recent development results, whose textures serve again as scratch.
#include <cstdint>
#include <string_view>

#include "gpu/dispatch.h"

namespace gpu {

inline constexpr size_t KEPT_MOST = 6;
inline constexpr uint64_t KEPT_BYTES = 838860800;      // 800 MiB for all of them
inline constexpr uint64_t KEPT_ONE_BYTES = 419430400;  // 400 MiB for one

// The slot of a pass's result for one source: SipHash of the label (then 0xff) and the source's identity.
uint64_t kept_slot_key(std::string_view label, uint64_t identity);
// Offers a result; a newer one of the same content or slot replaces the older, the oldest go beyond the limits.
void keep_gpu_image(const GpuContext& ctx, uint64_t content_key, uint64_t slot_key, SharedTexture texture);
// The kept image of that content, or null.
SharedTexture find_kept_gpu_image(const GpuContext& ctx, uint64_t content_key);

inline constexpr size_t RECENT_SOURCES = 3;
void keep_recent_gpu_source(const GpuContext& ctx, SharedTexture texture);
// Gives the pool every recent result of its context and size that nobody else holds; returns how many.
size_t reclaim_recent_gpu_sources(TexturePool& pool);
size_t recent_gpu_source_count();

}  // namespace gpu
