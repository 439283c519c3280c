#pragma once
// Capture sharpening: the camera luminance of the lens-corrected image deconvolved (Richardson-Lucy) by the blur
// measured at decode, growing from the frame's centre to its corners, kept out of the noise.
#include <cstdint>
#include <functional>
#include <optional>

#include "gpu/dispatch.h"

namespace gpu {

// The blur measured at decode: Gaussian sigma (full-size pixels) at the centre and the corners, the noise's
// deviation at 0.18.
struct CaptureBlur {
  float center = 0.0f, edge = 0.0f, noise = 0.0f;
  bool measured = false;
};

struct CaptureParams {
  uint64_t frame_w = 0, frame_h = 0;  // the whole frame
  uint64_t ox = 0, oy = 0;            // this band's first pixel in it
  float amount = 0.0f;
  float sigma_center = 0.0f, sigma_edge = 0.0f;  // in pixels of the textures processed
  float noise = 0.0f;                            // at this scale
  bool measured = false;
};

// The step's parameters, or none when it is off: amount 0 or less, no measurement, a film scan, or a blur under
// 0.35 px at this scale. radius > 0 replaces both measured sigmas.
std::optional<CaptureParams> capture_params(float amount, float radius, bool scan,
                                            const std::optional<CaptureBlur>& blur, float scale,
                                            const TexturePool& pool);

// Inputs: the lens output (left untouched) and the output (Rgba32Float of the pool's size) it fills. Every plane
// goes back to the pool. cancelled (optional) is asked after each submit (the 5th and the 10th iteration): once
// it says so the step finishes from the estimate it has. luma, when given, is the source's luminance plane as the
// step's first kernel (cap_prep) would make it (an R32Float plane of the pool, given back to it), which the lens
// pass writes beside its output: the step then starts from it.
void capture_sharpen(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const GpuTexture& out,
                     const CaptureParams& p, const std::function<bool()>& cancelled = {},
                     std::optional<GpuTexture> luma = std::nullopt);

}  // namespace gpu
