#pragma once
// The panorama stitch from decoded photos to one blended picture: detection pictures, features, every pair
// registered, the largest joined group, focal length and rotations, bundle adjustment and levelling, exposure
// gains, the output frame and its limits, seams, the blend, the white level and the auto crop.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "merge/pano_photo.h"
#include "pano/blend/blend_panorama.h"
#include "pano/blend/covered_rect.h"
#include "pano/blend/warp_photo.h"
#include "pano/geom/projection.h"
#include "pano/mod/registration.h"
#include "raster/job.h"

namespace pano {

using merge::StitchError;

struct StitchOptions {
  bool focal_known = false;
  double focal = 0;  // full-photo pixels; used only when known, positive and finite
  bool auto_crop = false;
  merge::PanoProjection projection = merge::PanoProjection::Spherical;
  blend::BlendMemory memory;  // what the blend may take
  // Called on the stitching thread as each stage reports its progress (thousandths), after the job holds it.
  std::function<void(uint32_t)> on_progress;
};

struct StitchResult {
  std::vector<blend::Rgb> image;  // width x height, row-major; uncovered pixels black
  std::vector<uint64_t> photos_used;
  std::vector<float> gains;  // one per photo used
  uint64_t width = 0, height = 0;
  double focal = 0;  // output pixels
  float white = 0;
};

// The photos joined: union-find over the matches, the root most photos share (the larger root on equal
// counts); ascending photo indices.
std::vector<uint64_t> largest_group(uint64_t photos, std::span<const PairMatch> matches);

// The photo of the group with the most matched points over its matches (the later one on equal sums).
uint64_t reference_photo(std::span<const uint64_t> group, std::span<const PairMatch> matches);

// Band-pass levels of the blend for the smallest photo side: floor(log2(side / 24)), 1 to 7.
uint64_t blend_levels(std::span<const blend::WarpPhoto> photos);

// The output size of projected bounds; Large when it is empty or too large to make.
Result<std::pair<uint64_t, uint64_t>, StitchError> output_size(const geom::PanoBounds& bounds);

// The crop inside the fully covered 8 x 8 blocks of a coverage map (one byte per pixel, width x height), one
// pixel in from their edge: left, top, width, height. None when no block is fully covered.
struct CropRect {
  uint64_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const CropRect&) const = default;
};
std::optional<CropRect> auto_crop(std::span<const uint8_t> coverage, uint64_t width, uint64_t height);

// The joined photos solved: the group, one camera per group photo (rotation and the full photo's centre, after
// levelling), their gains and the output focal length (full-photo pixels).
struct SolvedPanorama {
  std::vector<uint64_t> group;
  std::vector<geom::PanoCamera> cameras;
  std::vector<float> gains;
  double focal = 0;
};

// Every stage up to the exposure gains: Overlap or Stopped when it cannot go on.
Result<SolvedPanorama, StitchError> solve_panorama(std::span<const merge::PanoPhoto> photos,
                                                   const StitchOptions& options, Job& job);

// The photos of a solved panorama as the bounds, seams and blend take them, in group order.
std::vector<blend::WarpPhoto> warp_photos(std::span<const merge::PanoPhoto> photos, const SolvedPanorama& solved);

// The output frame of a solved panorama and its size: Wide when the projection cannot hold it, Large when the
// output would be too large.
struct OutputFrame {
  blend::PanoFrame frame;
  uint64_t width = 0, height = 0;
};
Result<OutputFrame, StitchError> output_frame(std::span<const blend::WarpPhoto> warp, double focal,
                                              merge::PanoProjection projection);

// The whole stitch. Progress is written at its stages (568 ... 950) and the cancel flag read between them and
// by the blend. The photos are only read.
Result<StitchResult, StitchError> stitch(std::span<const merge::PanoPhoto> photos, const StitchOptions& options,
                                         Job& job);

}  // namespace pano
