#pragma once
// The bodies of the background analyses of a raw photo, run on their own threads: the haze plane of the photo,
// previews of the eleven black-and-white kinds, and a development mask's coverage.
#include <cstdint>
#include <memory>
#include <vector>

#include "develop/analysis_jobs.h"
#include "raster/raster.h"

namespace develop_gpu {

// None when the brush references or the model fail, or when no haze model fits the photo.
std::shared_ptr<const HazeView> haze_job_body(const HazeJobInput& input);

// None when any one preview fails to develop.
std::shared_ptr<const BwTypePreviews> bw_types_job_body(const BwTypesJobInput& input);
// The previews' size for a layer of width x height: at most 192 pixels on the longer side, never enlarged.
struct PreviewSize {
  float scale = 1;
  uint64_t width = 1, height = 1;
};
PreviewSize bw_preview_size(uint64_t width, uint64_t height);
// A 16-bit raster as 8-bit RGBA rows: each sample rounded, (v + 128) / 257.
std::vector<uint8_t> raster_to_rgba8(const RasterRgba16& raster);

// Always a coverage: a plane, or the failure that stopped the job.
std::shared_ptr<const MaskCoverage> mask_job_body(const MaskJobInput& input);

// The frame of the job "black and white": the photo's reduced development before any black and white, through
// its brush references and haze model.
BwFrameStep bw_job_frame_step();

// The bodies together, as the development jobs take them.
AnalysisSteps analysis_steps();

}  // namespace develop_gpu
