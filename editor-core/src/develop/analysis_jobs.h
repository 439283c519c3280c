#pragma once
// The background analyses of a raw photo: what each hands to the interface (the haze plane of the photo,
// previews of the eleven black-and-white kinds, the coverage of one development mask), what each job is given,
// their keys, and the job bodies, which sit above this layer and are handed in by the application.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "develop/bw_model.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "gpu/error.h"

// The haze model's plane of how much haze each place holds, at the haze frame's size (longer side at most 1024).
struct HazeView {
  std::vector<float> plane;  // width x height, rows top to bottom
  uint64_t key = 0;
  uint64_t width = 0, height = 0;
};

inline constexpr size_t BW_KINDS = 11;

// One small development per black-and-white kind, in the order of `BwKind`, as 8-bit RGBA rows.
struct BwTypePreviews {
  std::array<std::vector<uint8_t>, BW_KINDS> previews;
  uint64_t key = 0;
  uint64_t width = 0, height = 0;
};

// A mask's coverage at full amount (0..1) on a reduced frame of the whole photo, or what stopped the job.
struct MaskCoverage {
  std::optional<gpu::GpuDevelopError> error;
  std::vector<float> plane;  // width x height, rows top to bottom; empty after a failure
  uint64_t key = 0;
  uint64_t width = 0, height = 0;
};

// The jobs' inputs: the decoded photo (shared, read-only), the job's own copies of the layer's state, the key.
struct HazeJobInput {
  std::shared_ptr<const DecodedRaw> decoded;
  ShotInfo shot;
  Develop develop;
  uint64_t key = 0;
};
struct BwTypesJobInput {
  std::shared_ptr<const DecodedRaw> decoded;
  RawLayer raw;
  uint64_t width = 0, height = 0;  // the active layer's raster size
  uint64_t key = 0;
};
struct MaskJobInput {
  std::shared_ptr<const DecodedRaw> decoded;
  ShotInfo shot;
  Develop develop;
  uint64_t index = 0;
  uint64_t key = 0;
};

// The frame the job "black and white" makes for the black-and-white panel's on-photo tools.
using BwFrameStep =
    std::function<Result<bw::ModelFrame, gpu::GpuDevelopError>(const DecodedRaw&, const ShotInfo&, const Develop&)>;

// The bodies: haze and previews give none after a failure; the coverage carries its failure inside.
struct AnalysisSteps {
  std::function<std::shared_ptr<const HazeView>(const HazeJobInput&)> haze;
  std::function<std::shared_ptr<const BwTypePreviews>(const BwTypesJobInput&)> bw_types;
  std::function<std::shared_ptr<const MaskCoverage>(const MaskJobInput&)> mask;
  BwFrameStep bw_frame;
};

// The haze job's key: the source and every setting but the dehaze amount, which does not change the model.
uint64_t haze_job_key(uint64_t source_identity, const Develop& develop);
// The shapes of a mask's parts, in order, with all their numbers.
uint64_t mask_parts_key(const std::vector<rawmask::Part>& parts);
// The mask job's key: the source, the mask's place, its parts and the whole development.
uint64_t mask_job_key(uint64_t source_identity, uint64_t index, const std::vector<rawmask::Part>& parts,
                      const Develop& develop);
// The previews' key: the source, the prepared development without its black-and-white part, the text of the
// geometry edits, the photo's recorded size and the layer's raster size. Black-and-white controls do not change it.
uint64_t bw_types_job_key(uint64_t source_identity, const Develop& develop, std::string_view geometry_text,
                          uint64_t photo_width, uint64_t photo_height, uint64_t width, uint64_t height);
// The reduced frame of the coverage: the power-of-two step k for which the longer side fits 2048, and the size.
struct CoverageSize {
  uint64_t step = 1, width = 1, height = 1;
};
CoverageSize coverage_size(uint64_t width, uint64_t height);
