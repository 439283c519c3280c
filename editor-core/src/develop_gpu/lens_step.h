#pragma once
// The lens pass of a development at the size of its pool (a whole frame or a piece of one): the geometry of the
// whole frame, the kept result of an earlier development when its content key is known, and the measuring
// correction that the lens questions run on small test frames.
#include <cstdint>
#include <optional>

#include "develop/decoded_raw.h"
#include "develop/lens_answers.h"
#include "develop_gpu/pass_image.h"
#include "develop/rawlayer.h"

namespace develop_gpu {

struct LensResult {
  std::optional<uint64_t> key;  // the content key, when the incoming image had one
  PassImage image;
  // Capture sharpening's luminance of the image (an R32Float plane of the pool), when asked for and the pass ran.
  std::optional<gpu::GpuTexture> luma;
};

// keep: offer a keyed result to the context's kept images. luma: capture sharpening runs next, so the pass
// writes its luminance plane beside the colour when it resamples.
LensResult lens_pass(gpu::KernelBatch& batch, gpu::TexturePool& pool, std::optional<uint64_t> key,
                     const gpu::GpuTexture& source, const ShotInfo& shot, const Develop& develop, const CaFit& measured,
                     bool keep, bool luma = false);

// The correction of small RGB frames on the GPU, for the lens questions.
lens::CorrectFrame gpu_correct_frame(const Develop& develop);

}  // namespace develop_gpu
