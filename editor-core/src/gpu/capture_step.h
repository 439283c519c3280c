#pragma once
// Capture sharpening as a step of the sequence after the lens pass: keyed results are kept with the context's
// kept images, under the key the caller chains on the lens key with capture_key_text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gpu/capture_pass.h"

namespace gpu {

// "capture {blur} {amount} ({frame_w}, {frame_h})", the blur as its record's text with the scaled sigmas and
// noise: what decides whether a kept result serves again.
std::string capture_key_text(const CaptureParams& p);

struct CaptureResult {
  std::optional<GpuTexture> texture;  // without a key
  SharedTexture shared;               // with a key
  const GpuTexture& image() const { return shared ? *shared : *texture; }
};

// The kept result of that key on this context, or null.
SharedTexture find_capture(const GpuContext& ctx, uint64_t capture_key);

// Sharpens the lens output (not consumed). With a key the result is shared and, unless cancelled, kept under the
// key and the slot ("capture", identity): the pool's source identity, else the source key, else the lens key.
// luma: the lens pass's luminance plane of its output, when it wrote one (see capture_sharpen).
CaptureResult capture_after_lens(KernelBatch& batch, TexturePool& pool, const GpuTexture& lens_output,
                                 const CaptureParams& p, std::optional<uint64_t> capture_key,
                                 std::optional<uint64_t> source_key, std::optional<uint64_t> lens_key,
                                 const std::function<bool()>& cancelled = {},
                                 std::optional<GpuTexture> luma = std::nullopt);

}  // namespace gpu
