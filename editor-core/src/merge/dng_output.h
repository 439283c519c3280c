#pragma once
// A merge's result as a linear DNG: the merged pixels at the darkest photo's full scale with the scale kept as
// the baseline exposure, the source photo's calibration and shot, a private text saying how it was made, and a
// preview and thumbnail of its default development. The decoders and the DNG writer sit above this layer and
// come in as steps.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "develop/raw_job.h"
#include "merge/dng_previews.h"
#include "merge/hdr_merge.h"
#include "merge/records.h"

namespace merge {

inline constexpr float PREVIEW_SIDE = 1600.0f;

// What the DNG writer is handed, every value chosen.
struct MergedDngFile {
  std::string make, model, lens, software, private_text;
  uint64_t width = 0, height = 0;
  const DngPreviews* previews = nullptr;
  float baseline_exposure = 0;
  float iso = 0, shutter = 0, aperture = 0, focal = 0;
  std::span<const Rgb> pixels;
  std::array<float, 9> matrix{};   // XYZ to camera, row by row
  std::array<float, 3> neutral{};  // camera RGB of the shot's white, largest 1
};

struct DngSteps {
  RawJobSteps decoders;  // `decode` reads the reduced file back for the preview
  std::function<Result<std::vector<uint8_t>, FileError>(const MergedDngFile&)> encode;
  // The shot of a photo from its metadata alone (no pixels decoded): what the panorama HDR's brackets are
  // recognised by.
  std::function<Result<ShotInfo, FileError>(const std::vector<uint8_t>& file)> shot;
};

// "merge={tag}\nframes={frames}\nclip={clip}\n", clip the shortest decimal that reads back to the same float.
std::string merge_text(std::string_view tag, uint64_t frames, float clip);
// The matrix of the calibration nearest 6504 K in reciprocal kelvin (first of equals); XYZ to linear sRGB
// without calibrations.
std::array<float, 9> merge_color_matrix(const CameraColor& color);
// 1 / multipliers over their largest inverse.
std::array<float, 3> merge_neutral(const CameraColor& color);

// Every float of the list times the factor, in place.
void scale_pixels(std::span<Rgb> pixels, float factor);

// The file of the given pixels (width x height), described from the source photo.
struct DngContext {
  const CameraColor* color = nullptr;
  const ShotInfo* shot = nullptr;
  std::string make, model;
  float clip = 1;
  std::string text;  // the merge text
};
Result<std::vector<uint8_t>, FileError> encode_merged_dng(const DngSteps& steps, const DngContext& context,
                                                          std::span<const Rgb> pixels, uint64_t width, uint64_t height,
                                                          const DngPreviews* previews);

// The previews of the merged pixels (already at the darkest photo's scale): a reduced DNG decoded and developed
// by default on the GPU; none when any of that fails.
std::optional<DngPreviews> merged_previews(const DngSteps& steps, const DngContext& context, std::span<const Rgb> pixels,
                                           uint64_t width, uint64_t height);

// The whole file: pixels scaled by 1 / clip in place, previews when they can be made, then the DNG. Fails only
// when the writer does (a file of 4 GiB or more, or its threads cannot start).
Result<std::vector<uint8_t>, FileError> write_merged_dng(const DngSteps& steps, HdrMerged& merged,
                                                         const DecodedPhoto& source, std::string_view tag,
                                                         uint64_t frames);

// Where the result goes: "{stem}-{kind}.dng" beside the first photo, else "{stem}-{kind}-{n}.dng" for n = 2, 3, ...
// the first name that no entry of the folder holds.
const char* output_kind(MergeMode mode);
std::filesystem::path output_path(const std::filesystem::path& first_photo, MergeMode mode);

}  // namespace merge
