#pragma once
// Two stages of the development that run their own kernels: texture and clarity (a local contrast gain in
// stops) and the tone curve (the look's curve on each colour's level, with the local detail kept).
#include <optional>
#include <vector>

#include "gpu/dispatch.h"
#include "gpu/error.h"

namespace gpu {

struct PresenceInputs {
  float texture = 0, clarity = 0;  // the photo's settings
  float scale = 1;                 // the development's scale
  bool texture_on = false;         // the photo's texture or a mask's
  bool clarity_on = false;
  bool masks = false;              // the masks' plane is read
};
// The new image, the input going back to the pool; none (the input left alone) when neither is on.
std::optional<GpuTexture> record_texture_clarity(KernelBatch& batch, TexturePool& pool, GpuTexture& input,
                                                 const PresenceInputs& in, const GpuTexture* area);

// The slots of the texture and clarity kernel for the photo's settings (8 floats).
std::vector<float> presence_prm(const PresenceInputs& in);

inline constexpr size_t TONE_TABLE_SIZE = 2048;

struct ToneInputs {
  const std::vector<float>* table = nullptr;   // TONE_TABLE_SIZE values over -16..4 stops
  const std::vector<float>* slopes = nullptr;  // one slope per value
  bool mono = false;
};
// The new image, the input going back to the pool; Failed (nothing recorded, the input left alone) for a table
// or slopes of another length.
// The guided filter's averaged model (radius r, eps), from the pool, of the tone curve's level of the colour in
// stops by itself: the luminance in black and white, else the colour's norm.
GpuTexture record_tone_model(KernelBatch& batch, TexturePool& pool, const GpuTexture& input, bool mono, uint32_t r,
                             float eps);

// The curve and its slopes (TONE_TABLE_SIZE each) as the tone kernels read them: texel i of the one row holds
// entries i and i + 1 of the curve and then of the slopes, the two an interpolation between them takes.
GpuTexture tone_tables(const GpuContext& ctx, const std::vector<float>& curve, const std::vector<float>& slopes);

Result<GpuTexture> record_tone_curve(KernelBatch& batch, TexturePool& pool, GpuTexture& input, const ToneInputs& in,
                             const GpuTexture* local);

}  // namespace gpu
