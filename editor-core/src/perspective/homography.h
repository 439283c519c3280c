#pragma once
// Perspective settings turned into homographies (normalised and pixel coordinates), and the small matrix
// helpers every perspective user shares. Normalised coordinates: origin at the image centre, unit half the
// image diagonal, y downwards. The matrices map the uncorrected image to the corrected one.
#include <cstdint>
#include <optional>
#include <utility>

#include "perspective/settings.h"

namespace perspective {

// A camera turned by tilt a, turn b and roll g (radians), recentred so that the image centre stays put.
Homography rotation_homography(double a, double b, double g);
Homography rotation_homography(const std::array<double, 3>& angles);
// The settings as a homography in normalised coordinates of a w x h image.
Homography perspective_homography(const PerspectiveParams& params, double w, double h);
// The same in pixel coordinates: source pixels to output pixels of a frame of the same size.
Homography perspective_homography_px(const PerspectiveParams& params, uint64_t width, uint64_t height);

Homography multiply(const Homography& a, const Homography& b);
double determinant(const Homography& m);
// None when |det| < 1e-14.
std::optional<Homography> invert(const Homography& m);
// None when w' <= 1e-9 (behind the camera or at infinity).
std::optional<std::pair<double, double>> map_point(const Homography& m, double x, double y);

// A point of the corrected image (pixels) back in the source: through the inverse of the pixel homography;
// none when that cannot be inverted or the point has no image.
std::optional<std::pair<double, double>> perspective_map_point(const PerspectiveParams& params, uint64_t width,
                                                               uint64_t height, double x, double y);

// One end of a guide line placed on screen through the current correction.
struct GuideEnd {
  uint64_t guide = 0;
  uint8_t end = 0;  // 0 start, 1 end
  double x = 0, y = 0;  // normalised
};
struct ScreenGuideEnd {
  uint64_t guide = 0;
  uint8_t end = 0;
  float x = 0, y = 0;
};
// Screen point of the item through the view (origin, zoom); none when it maps behind the camera.
std::optional<ScreenGuideEnd> map_guide_point(uint64_t width, uint64_t height, const PerspectiveParams& params,
                                              float origin_x, float origin_y, float zoom, const GuideEnd& item);

}  // namespace perspective

using perspective::perspective_homography_px;
using perspective::perspective_map_point;
