#pragma once
// What the seam labels and the blend receive: each photo with its solved camera and exposure gain, and the
// panorama's projection frame.
#include <cstdint>
#include <span>

#include "merge/pano_photo.h"
#include "pano/geom/camera.h"

namespace pano::blend {

struct WarpPhoto {
  std::span<const uint16_t> pixels;  // three half-float bit patterns per pixel, row-major; the caller's, not copied
  uint64_t width = 0, height = 0;
  geom::PanoCamera camera;  // panorama direction to camera; principal point at the photo's centre
  float gain = 1.0f;        // exposure factor, used by the blend only
};

// Output pixel (x, y) lies at projection coordinates ((x + offset_x) / scale, (y + offset_y) / scale).
struct PanoFrame {
  double scale = 1;  // panorama pixels per unit of projection coordinate: the common focal length
  double offset_x = 0, offset_y = 0;
  merge::PanoProjection kind = merge::PanoProjection::Spherical;
};

}  // namespace pano::blend
