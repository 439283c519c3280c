#include "develop_gpu/map_step.h"

#include "develop_gpu/brush_refs.h"
#include "develop_gpu/model_frame.h"
#include "develop_gpu/pending_steps.h"

namespace develop_gpu {

gpu::Result<DevelopAnalyses> map_sequence(const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot,
                                          const Develop& d, float) {
  if (tone_map_needed(d)) return fail(not_built("the highlights and shadows map"));
  if (haze_needed(d)) return fail(not_built("the haze analysis"));
  DevelopAnalyses a;
  auto refs = brush_refs_pass(image, m, shot, d);
  if (!refs) return fail(refs.error());
  if (*refs) a.brush_refs = **refs;
  if (d.bw) {
    auto model = bw::bw_model(ModelKey::of(image, m, shot, d, false), d, model_steps(image, m, shot, d, a.brush_refs, nullptr));
    if (!model) return fail(model.error());
    if (*model) a.bw = **model;
  }
  return a;
}

}  // namespace develop_gpu
