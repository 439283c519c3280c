#pragma once
// The small developed frame the black-and-white model is fitted on: the photo at most 1024 pixels a side through
// the lens, masks and light passes on the GPU, dehazed on the CPU when a haze model is given, with the masks'
// filter plane; kept for the three newest frames under the model's key. And the steps that make and upload the
// model through it.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "develop/bw_model.h"
#include "develop/haze.h"
#include "develop_gpu/masks.h"

namespace develop_gpu {

// The frame's size for a photo of w x h.
std::pair<uint64_t, uint64_t> model_frame_size(uint64_t width, uint64_t height);

gpu::Result<bw::ModelFrame> model_job_driver(const LinearImage& image, const DecodedRaw& measurements,
                                             const ShotInfo& shot, const Develop& develop,
                                             std::shared_ptr<const BrushRefs> refs, const haze::Model* haze);
size_t model_frames_cached();

// The black-and-white model's steps on the GPU: the shared context's identity, the frame, and the upload of the
// fitted map as a texture of that context.
bw::ModelSteps model_steps(const LinearImage& image, const DecodedRaw& measurements, const ShotInfo& shot,
                           const Develop& develop, std::shared_ptr<const BrushRefs> refs, const haze::Model* haze);

}  // namespace develop_gpu
