#pragma once
// Linear camera images sent up for a development: RGB rows into an Rgba32Float texture in chunks of at most
// 32 MiB (alpha 1, anything not finite stored as 0), and the context's two-entry cache of such uploads.
#include <cstdint>
#include <functional>
#include <span>

#include "gpu/context.h"

namespace gpu {

// Writes RGB floats for row y (width x 3 values) into `out`.
using RgbRows = std::function<void(uint64_t y, std::span<float> out)>;

// Rows of texels an upload chunk carries for a texture width.
uint64_t upload_rows_per_chunk(uint64_t width);
// Fills the whole texture from the rows; the chunk count is returned (for the tests of the chunking).
uint64_t upload_rgb_chunked(const GpuContext& ctx, const GpuTexture& texture, const RgbRows& rows);

// The texture of an image under its key: from the context's upload cache (newest two uploads of at most
// 8,388,608 pixels) or sent up now. The key must not involve addresses (use the image's buffer serial).
SharedTexture upload_linear_cached(const GpuContext& ctx, uint64_t key, uint64_t width, uint64_t height,
                                   const RgbRows& rows);

inline constexpr uint64_t UPLOAD_CACHE_LIMIT_PIXELS = 8388608;

}  // namespace gpu
