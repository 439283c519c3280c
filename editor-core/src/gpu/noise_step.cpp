/*
 * Puts a lookup among the context's kept images in front of the early noise pass. A key is hashed
 * from the incoming key, the settings, the scale and the measure; a hit returns before any kernel
 * is recorded. A miss records the pass into the caller's batch and shares the texture under that
 * key. Without an incoming key nothing is looked up or kept, and the caller alone owns the
 * texture.
 */
#include "gpu/noise_step.h"

#include "gpu/dev_keys.h"
#include "gpu/kept_images.h"
#include "gpu/kernels.h"

namespace gpu {

std::string noise_measure_text(const NoiseMeasure& m) {
  return "Noise { gray: " + float_text(m.gray) + ", floor: " + float_text(m.floor) + ", coarse: [" +
         float_text(m.coarse[0]) + ", " + float_text(m.coarse[1]) + ", " + float_text(m.coarse[2]) + "] }";
}

// The two sharpening settings stay out of the hash because the early pass runs with sharpening
// off, so changing them still finds the same image.
uint64_t early_noise_key(uint64_t incoming, const NoiseSettings& s, float scale, const NoiseMeasure& m) {
  return KeyHasher()
      .text("noise")
      .u64(incoming)
      .f32(s.noise_luma)
      .f32(s.noise_color)
      .f32(scale)
      .text(noise_measure_text(m))
      .finish();
}

EarlyNoiseResult early_noise_step(KernelBatch& batch, TexturePool& pool, std::optional<uint64_t> incoming,
                                  std::optional<uint64_t> source_key, const GpuTexture& source,
                                  const NoiseSettings& s, const std::optional<NoiseMeasure>& measure,
                                  const std::optional<ShotColor>& shot, float scale,
                                  const std::function<bool()>& cancelled) {
  const GpuContext& ctx = *batch.context;
  const NoiseMeasure m = measure.value_or(NoiseMeasure{});
  EarlyNoiseResult r;
  if (incoming) {
    r.key = early_noise_key(*incoming, s, scale, m);
    if (SharedTexture found = find_kept_gpu_image(ctx, *r.key)) {
      r.shared = std::move(found);
      return r;
    }
  }
  GpuTexture out = early_noise(batch, pool, source, s, scale, m, shot);
  if (!r.key) {
    r.texture = std::move(out);
    return r;
  }
  r.shared = std::make_shared<GpuTexture>(std::move(out));
  // A cancelled run still returns its texture, but a later lookup must not take it for a finished
  // one.
  if (!(cancelled && cancelled())) {
    // Reading *incoming is valid here: r.key was set only because incoming held a value.
    const uint64_t identity = pool.source ? *pool.source : source_key ? *source_key : *incoming;
    keep_gpu_image(ctx, *r.key, kept_slot_key("noise", identity), r.shared);
  }
  return r;
}

}  // namespace gpu
