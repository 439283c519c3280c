#include "develop_gpu/map_step.h"

#include "develop_gpu/pending_steps.h"

namespace develop_gpu {

gpu::Result<DevelopAnalyses> map_sequence(const LinearImage&, const DecodedRaw&, const ShotInfo&,
                                          const Develop& d, float) {
  if (tone_map_needed(d)) return fail(not_built("the highlights and shadows map"));
  if (haze_needed(d)) return fail(not_built("the haze analysis"));
  if (d.bw) return fail(not_built("the black-and-white model"));
  return DevelopAnalyses{};
}

}  // namespace develop_gpu
