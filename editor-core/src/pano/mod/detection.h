#pragma once
// The reduced luminance pictures that features, registration and exposure evening work on, at most 1600 pixels
// on the long side, and the same reduction of any window of a photo.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "merge/pano_photo.h"
#include "pano/geom/camera.h"

namespace pano {

struct DetectionImage {
  std::vector<float> gamma;  // max(0, mean) ^ (1 / 2.2): what features are found on
  uint64_t width = 0, height = 0;
  std::vector<float> linear;  // the block means themselves
};

// The detection size of a photo: scaled to at most 1600 on the long side, never enlarged, never below 1.
std::pair<uint64_t, uint64_t> detection_size(uint64_t width, uint64_t height);

// One picture per photo, in photo order. A photo whose pixel list is shorter than its size gives a zero picture.
std::vector<DetectionImage> detection_pictures(std::span<const merge::PanoPhoto> photos);

// The centre (width' / 2, height' / 2) of photo `photo`'s detection picture.
geom::Point2 detection_centre(std::span<const DetectionImage> pictures, size_t photo);

// The gamma luminance of the window (left, top, w, h) of a photo reduced to out_w x out_h block means, row-major.
std::vector<float> window_luminance(const merge::PanoPhoto& photo, uint64_t left, uint64_t top, uint64_t w,
                                    uint64_t h, uint64_t out_w, uint64_t out_h);

}  // namespace pano
