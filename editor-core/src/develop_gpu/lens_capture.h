#pragma once
// The first step of a development: the lens pass, then capture sharpening of its output when the settings and
// the photo's blur measurement ask for it. With a source key the sharpened image is kept under a key chained on
// the lens key, so a later development with the same lens and capture settings starts from it.
#include <cstdint>
#include <optional>

#include "develop/decoded_raw.h"
#include "develop_gpu/lens_step.h"
#include "gpu/capture_pass.h"

namespace develop_gpu {

struct LensCaptureResult {
  std::optional<uint64_t> key;  // of the last image made: the capture key when sharpened, else the lens key
  PassImage lens;               // the lens output (input: the lens changed nothing)
  PassImage sharpened;          // the capture-sharpened image (input: not sharpened)
  // The image the next step reads.
  const gpu::GpuTexture& image(const gpu::GpuTexture& source) const {
    return sharpened.is_input() ? lens.or_input(source) : sharpened.or_input(source);
  }
  void release(gpu::TexturePool& pool) {
    sharpened.release(pool);
    lens.release(pool);
  }
};

// The larger capture sigma at the development's scale when capture sharpening runs; none otherwise (what the
// bands' margins must cover).
std::optional<float> capture_sigma(const Develop& d, const DecodedRaw& raw, float scale);

// The capture parameters of a development at this scale and pool, or none when it is not sharpened.
std::optional<gpu::CaptureParams> capture_settings(const Develop& d, const DecodedRaw& m, float scale,
                                                   const gpu::TexturePool& pool);

LensCaptureResult lens_capture_step(gpu::KernelBatch& batch, gpu::TexturePool& pool,
                                    std::optional<uint64_t> source_key, const gpu::GpuTexture& source,
                                    const ShotInfo& shot, const Develop& d, const DecodedRaw& m, float scale);

}  // namespace develop_gpu
