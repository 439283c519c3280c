/*
 * Runs the haze analysis as a job of its own that yields the plane to show, and bundles it with
 * the other analysis jobs. A null result covers a GPU failure and a photo no model fits alike.
 */
#include <utility>

#include "develop/prepared.h"
#include "develop_gpu/analysis_bodies.h"
#include "develop_gpu/brush_refs.h"
#include "develop_gpu/haze_step.h"

namespace develop_gpu {

std::shared_ptr<const HazeView> haze_job_body(const HazeJobInput& input) {
  if (!input.decoded) return nullptr;
  const LinearImage image = LinearImage::of(*input.decoded, input.develop.dust);
  Develop d = prepare_develop(input.develop).get();
  // The model is wanted even when the photo is not dehazed: it is what the plane shows.
  if (d.dehaze == 0) d.dehaze = 1;
  // The 1 just gets past needs_haze: haze_settings zeroes it before the key is built, so this job
  // can reuse a development's cached analysis.
  auto refs = brush_refs_pass(image, *input.decoded, input.shot, d);
  if (!refs) return nullptr;
  auto analysis = haze_model_for_frame(image, *input.decoded, input.shot, d, *refs ? **refs : nullptr);
  if (!analysis || !*analysis || !(**analysis)->model) return nullptr;
  const haze::Model& model = *(**analysis)->model;
  auto view = std::make_shared<HazeView>();
  view->plane = model.haze_shown;
  view->key = input.key;
  view->width = model.width;
  view->height = model.height;
  return view;
}

AnalysisSteps analysis_steps() {
  return AnalysisSteps{haze_job_body, bw_types_job_body, mask_job_body, bw_job_frame_step()};
}

}  // namespace develop_gpu
