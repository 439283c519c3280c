/*
 * Builds the step that turns a raw photo into the frame for fitting a black-and-white model. Brush
 * references come first, because both the haze model and the frame take them, and the first
 * failure ends the step with its error.
 */
#include "develop/prepared.h"
#include "develop_gpu/analysis_bodies.h"
#include "develop_gpu/brush_refs.h"
#include "develop_gpu/haze_step.h"
#include "develop_gpu/model_frame.h"

namespace develop_gpu {

BwFrameStep bw_job_frame_step() {
  return [](const DecodedRaw& raw, const ShotInfo& shot,
            const Develop& develop) -> Result<bw::ModelFrame, gpu::GpuDevelopError> {
    const LinearImage image = LinearImage::of(raw, develop.dust);
    const PreparedDevelop prepared = prepare_develop(develop);
    auto refs = brush_refs_pass(image, raw, shot, prepared.get());
    if (!refs) return fail(refs.error());
    std::shared_ptr<const BrushRefs> brush = *refs ? **refs : nullptr;
    // The frame is the one the development's model is fitted on: dehazed as the development dehazes it.
    auto haze = haze_model_for_frame(image, raw, shot, prepared.get(), brush);
    if (!haze) return fail(haze.error());
    // Borrowed from haze, which stays alive until the call below returns; null means no dehazing.
    const haze::Model* model = *haze ? (**haze)->model.get() : nullptr;
    return model_job_driver(image, raw, shot, prepared.get(), brush, model);
  };
}

}  // namespace develop_gpu
