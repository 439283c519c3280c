#pragma once
// Whether two photos of a panorama overlap and how: a robust homography from matched features, a second look
// at the predicted overlap when the first estimate is weak, acceptance against the features in the overlap and,
// with a known focal length, agreement with a pure camera rotation.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "merge/pano_photo.h"
#include "pano/features/feature.h"
#include "pano/geom/camera.h"
#include "pano/geom/homography.h"
#include "pano/mod/detection.h"

namespace pano {

// What every pair reads, per photo index; built by the stitch and only read here.
struct RegistrationContext {
  std::span<const std::vector<features::PanoFeature>> features;  // found on the detection pictures
  std::span<const DetectionImage> pictures;
  std::span<const merge::PanoPhoto> photos;
  std::span<const double> scales;  // detection width / photo width
  std::optional<double> focal;     // in detection pixels, when the stitch was given one
};

// An accepted pair: the inlier points in detection pixels of photo i and of photo j (same length and order),
// and the homography between their centred coordinates (h8 = 1).
struct PairMatch {
  std::vector<geom::Point2> a, b;
  uint64_t i = 0, j = 0;
  geom::Homography h;
};

// A window of one photo in its source pixels; x1 and y1 are exclusive.
struct OverlapRect {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const OverlapRect&) const = default;
};

// Registers photos i < j; none when they do not overlap convincingly. The same pair always gives the same result.
std::optional<PairMatch> register_pair(const RegistrationContext& ctx, uint64_t i, uint64_t j);

// The window of photo b that photo a covers through m (centred coordinates of a to those of b), with a margin;
// none when a corner has no image or the window is under 64 source pixels either way.
std::optional<OverlapRect> overlap_rect(const RegistrationContext& ctx, uint64_t b, uint64_t a, const geom::Mat3& m);

// Features found afresh in a window of photo b, resampled from its source pixels to at most 1600 on the long
// side; their positions in centred detection coordinates of b.
std::vector<features::PanoFeature> detect_in_window(const RegistrationContext& ctx, uint64_t b, const OverlapRect& r);

std::vector<geom::Point2> feature_positions(std::span<const features::PanoFeature> f);

}  // namespace pano
