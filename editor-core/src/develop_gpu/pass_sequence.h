#pragma once
// The development passes in their fixed order, recorded into the caller's batch: lens and capture sharpening,
// early noise reduction, light, fringes, black and white, highlights and shadows, noise reduction and sharpening,
// texture and clarity, the tone curve and the finish. The image that goes into the finish is kept in a one-entry cache, so that a change of the finish's
// controls alone reruns only the finish.
#include <cstdint>
#include <optional>

#include "color/space.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "develop_gpu/analyses.h"
#include "develop_gpu/pass_image.h"
#include "gpu/stage_times.h"

namespace develop_gpu {

struct SequenceInputs {
  const gpu::GpuTexture* source = nullptr;  // linear camera RGB of the pool's size
  std::optional<uint64_t> source_key;       // none: no cache is read or written (bands and tiles)
  const ShotInfo* shot = nullptr;
  const Develop* develop = nullptr;         // prepared
  const DecodedRaw* measurements = nullptr;
  float scale = 1.0f;
  Space space = Space::Srgb;
  const DevelopAnalyses* analyses = nullptr;
};

// The developed image (Rgba32Float, the pool's size, in the space's encoding) or a failure; nothing is waited
// for, the caller submits and pops its error scopes.
gpu::Result<PassImage> pass_sequence(gpu::KernelBatch& batch, gpu::TexturePool& pool, const SequenceInputs& in,
                                     gpu::StageTimes& times);

// The pre-finish key of a call (exposed for the cache's tests).
uint64_t pre_finish_key(const SequenceInputs& in);
bool pre_finish_cached();


}  // namespace develop_gpu
