#pragma once
// The early noise reduction as a step of the sequence: keyed on what it was given, its result is kept with the
// context's kept images and found again by a later development of the same key.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gpu/noise_pass.h"

namespace gpu {

// The measure's text form, its fields by name (numbers that read back to the same value).
std::string noise_measure_text(const NoiseMeasure& m);
// The key of the early step's result after a step of key incoming.
uint64_t early_noise_key(uint64_t incoming, const NoiseSettings& s, float scale, const NoiseMeasure& m);

struct EarlyNoiseResult {
  std::optional<uint64_t> key;        // present when the incoming key is
  std::optional<GpuTexture> texture;  // without a key
  SharedTexture shared;               // with a key (kept, or found kept)
  const GpuTexture& image() const { return shared ? *shared : *texture; }
};

// Inputs: the key of the step before (none: nothing kept), the source's key, the source (not consumed), the
// settings, the measure (none: the default), the camera's transform as shot (none: identity), the scale.
// cancelled (optional) keeps a cancelled development's result out of the kept images.
EarlyNoiseResult early_noise_step(KernelBatch& batch, TexturePool& pool, std::optional<uint64_t> incoming,
                                  std::optional<uint64_t> source_key, const GpuTexture& source,
                                  const NoiseSettings& s, const std::optional<NoiseMeasure>& measure,
                                  const std::optional<ShotColor>& shot, float scale,
                                  const std::function<bool()>& cancelled = {});

}  // namespace gpu
