#pragma once
// One photo resampled into the panorama: where its border lands (its box, in whole blocks of the coarsest
// level), and its bicubic samples, coverage and seam mask inside that box.
#include <cstdint>
#include <optional>

#include "pano/blend/image.h"
#include "pano/blend/seam_labels.h"
#include "pano/blend/warp_photo.h"

namespace pano::blend {

// Half-open box in padded-frame pixels; every side a multiple of 2^levels.
struct PhotoBox {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint64_t width() const { return x1 - x0; }
  uint64_t height() const { return y1 - y0; }
  bool operator==(const PhotoBox&) const = default;
};

// The photo's border (65 samples an edge) placed in the panorama, widened by 2^(levels + 1) pixels and rounded
// out to multiples of 2^levels within the padded frame; none when no border sample can be placed or the box is
// empty.
std::optional<PhotoBox> photo_box(const PanoFrame& frame, const WarpPhoto& photo, double f, uint64_t levels,
                                  uint64_t padded_width, uint64_t padded_height);

struct WarpedPhoto {
  RgbImage image;  // gain-scaled samples, clamped below at 0; zero where the photo supplies nothing
  Plane coverage;  // 1 where the photo supplied the pixel
  Plane seam;      // 1 where it supplied the pixel and owns the pixel's cell
};

// Resamples photo `index` of the list into its box of a width x height panorama (rows in parallel); the padded
// margin beyond width or height stays zero.
WarpedPhoto warp_photo(const PanoFrame& frame, const WarpPhoto& photo, uint16_t index, double f, const PhotoBox& box,
                       uint64_t width, uint64_t height, const SeamLabels& labels);

}  // namespace pano::blend
