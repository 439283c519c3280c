#pragma once
// The negative of a photo developed in black and white: its gray as the black-and-white mix makes it, before
// the tones, developed at full size piece by piece through the early passes only (lens, masks, light, fringes,
// black and white), with the light's exposure gain divided back out and recorded as the file's baseline
// exposure. The file is a one-channel linear DNG whose private text carries the black-and-white settings.
// The decoders and the DNG writer sit above this layer and come in as steps.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "develop/decoded_raw.h"
#include "develop/raw_job.h"
#include "develop/rawlayer.h"
#include "gpu/error.h"
#include "raster/raster.h"

namespace develop_gpu {

// What the DNG writer is handed: the description, the gray values (width x height, rows top first) and the
// developed preview raster the writer's previews are made from (none when its development failed).
struct NegativeFile {
  std::string make, model, lens, software, private_text;
  uint64_t width = 0, height = 0;
  float baseline_exposure = 0;
  float iso = 0, shutter = 0, aperture = 0, focal = 0;
  std::vector<float> gray;
  std::optional<RasterRgbaF32> preview;
};

struct NegativeSteps {
  // Only `decode` is used: the full-size decode of the source's bytes, stopped by `cancel`.
  RawJobSteps decoders;
  // The file's bytes: previews made from the raster (left out when they cannot be), then the DNG.
  std::function<Result<std::vector<uint8_t>, FileError>(const NegativeFile&)> encode;
};

// A decode the application already holds, with the source it was made from.
using HeldDecode = std::pair<std::shared_ptr<const RawSource>, std::shared_ptr<const DecodedRaw>>;

// The piece plan: margin, piece width and height.
struct NegativePlan {
  uint64_t margin = 0;
  uint64_t piece_width = 0, piece_height = 0;
};

// The margin a piece needs around it for auto-masked brushes, the lens term and the fringes.
uint64_t negative_margin(const Develop& narrowed, uint64_t width, uint64_t height, uint64_t lens_term);
// TooLarge when the frame is wider than a texture and a piece's interior would be narrower than
// min(width, 512). side: the largest texture side.
gpu::Result<NegativePlan> negative_plan(uint64_t width, uint64_t height, uint64_t margin, uint64_t side);
// The gray of one read-back value: red over the gain, 0 when negative or not finite.
float negative_gray(float red, float gain);

// Writes the negative of the layer's photo to `path` (atomically), or fails with a file error and writes
// nothing. Blocks the calling worker thread; stopped by `cancel` (the decoder's and the file's check) and by
// the thread's current job (before each piece's read back).
Result<void, FileError> write_monochrome_dng(const RawLayer& raw, std::span<const HeldDecode> decoded_images,
                                             const std::filesystem::path& path, const std::atomic<uint32_t>& cancel,
                                             const NegativeSteps& steps);

}  // namespace develop_gpu
