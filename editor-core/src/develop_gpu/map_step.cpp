#include "develop_gpu/map_step.h"

#include "develop_gpu/brush_refs.h"
#include "develop_gpu/pending_steps.h"

namespace develop_gpu {

gpu::Result<DevelopAnalyses> map_sequence(const LinearImage& image, const DecodedRaw& m, const ShotInfo& shot,
                                          const Develop& d, float) {
  if (tone_map_needed(d)) return fail(not_built("the highlights and shadows map"));
  if (haze_needed(d)) return fail(not_built("the haze analysis"));
  if (d.bw) return fail(not_built("the black-and-white model"));
  DevelopAnalyses a;
  auto refs = brush_refs_pass(image, m, shot, d);
  if (!refs) return fail(refs.error());
  if (*refs) a.brush_refs = **refs;
  return a;
}

}  // namespace develop_gpu
