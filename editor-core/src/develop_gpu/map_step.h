#pragma once
// The analyses a development gathers once before its passes: the highlights and shadows map, the haze analysis,
// the brushes' references and the black-and-white model.
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "develop_gpu/analyses.h"

namespace develop_gpu {

gpu::Result<DevelopAnalyses> map_sequence(const LinearImage& image, const DecodedRaw& measurements,
                                          const ShotInfo& shot, const Develop& develop, float scale);

}  // namespace develop_gpu
