#pragma once
// What every stage of a merge shares: its modes and projections, the progress-and-stop record, the error of
// both entries with the UI text of each, and the two steps applied to every photo: decoding it from its bytes
// and bringing it to the shot's white.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "develop/decoded_raw.h"
#include "develop/raw_job.h"
#include "develop/rawlayer.h"
#include "merge/pano_photo.h"
#include "raster/job.h"

namespace merge {

enum class MergeMode : uint8_t { Hdr = 0, Panorama = 1, PanoramaHdr = 2 };

const char* mode_key(MergeMode mode);
const char* projection_key(PanoProjection projection);

// The interface thread sets `cancelled`; the worker writes `progress` (thousandths, job::NO_PROGRESS at first).
using MergeProgress = Job;

struct MergeError {
  enum class Kind : uint8_t {
    TooFew = 0,
    Decode = 1,
    Camera = 2,
    Sizes = 3,
    Cameras = 4,
    Cancelled = 5,
    Stitch = 6,
    Brackets = 7,
    Memory = 8,  // the photos or their pixels would not fit the memory the machine has
    Write = 9,   // the DNG could not be made (the writer's text); shown like a failed save
    Scene = 10,  // the photos' bitmaps disagree as those of two different scenes do
  };
  Kind kind = Kind::TooFew;
  std::string text;        // Decode: the decoder's own words, for the log only
  uint16_t photo = 0;      // Decode, Camera: list position of the photo
  StitchError stitch = StitchError::Overlap;

  static MergeError of(Kind k) { return MergeError{k, {}, 0, {}}; }
  static MergeError decode(std::string text, uint16_t photo) { return MergeError{Kind::Decode, std::move(text), photo, {}}; }
  static MergeError camera(uint16_t photo) { return MergeError{Kind::Camera, {}, photo, {}}; }
  static MergeError stitched(StitchError e) { return MergeError{Kind::Stitch, {}, 0, e}; }
  bool operator==(const MergeError&) const = default;
};

template <class T>
using MergeResult = Result<T, MergeError>;

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string valid_text(const std::string& s);

// The UI text key the worker shows an error with.
const char* error_key(const MergeError& e);
// The file name an error names: the last component of the photo's path, invalid characters replaced; empty when
// the position is outside the list or the path has no file name.
std::string error_file_name(const MergeError& e, std::span<const std::filesystem::path> paths);

// A decoded photo as the merge uses it; `color` is absent for a camera without calibration.
struct DecodedPhoto {
  std::shared_ptr<const DecodedRaw> raw;
  ShotInfo shot;
  std::optional<CameraColor> color;
  std::string make, model;
};

// Decodes one photo from its file's bytes as the full-size development decode does: the linear DNG reader, else
// the raw bridge, then the decode follow-up. Never stopped half way: the decoder gets a stop word nothing sets.
MergeResult<DecodedPhoto> decode_photo(const std::vector<uint8_t>& bytes, uint16_t photo, const RawJobSteps& decoders);

// shutter x max(ISO, 1) / aperture^2; 0 when the shot gives no shutter time or aperture.
float exposure_value(const ShotInfo& shot);

// Every pixel's channels times the three factors, in parallel, into a new list.
std::vector<Rgb> apply_channel_factors(std::span<const Rgb> pixels, const std::array<float, 3>& factors);

// The factors that bring a photo to its camera's response to the shot's white: min(m) / m per channel; the
// largest is 1, and the output records the same values as its as-shot neutral.
std::array<float, 3> white_factors(const CameraColor& color);

// The photo's pixels as floats, at its white (Camera when it has no calibration), and its exposure value.
struct NormalisedPhoto {
  std::vector<Rgb> pixels;
  uint64_t width = 0, height = 0;
  float exposure = 0;
};
MergeResult<NormalisedPhoto> normalise_photo(const DecodedPhoto& photo, uint16_t position);

}  // namespace merge
