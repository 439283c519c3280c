#pragma once
// Push-pull filling of a warped photo's uncovered pixels: the covered colour is averaged down a pyramid weighted
// by the coverage, the averages are carried back up, and every pixel with a mask below 1 takes
// image x mask + filled x (1 - mask). The photo's box then holds smooth colour everywhere before its own pyramid
// is built, so the blend's coarse levels do not pull black in from outside the photo.
#include "pano/blend/image.h"

namespace pano::blend {

// `mask` is the image's size with values in 0..1; an image under 2 pixels on a side is left as it is.
void fill_holes(RgbImage& image, const Plane& mask);

}  // namespace pano::blend
