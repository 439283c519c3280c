#pragma once
// Push-pull filling of a warped photo's uncovered pixels: the covered colour is averaged down a pyramid weighted
// by the coverage, the averages are carried back up, and every pixel with a mask below 1 takes
// image x mask + filled x (1 - mask). The photo's box then holds smooth colour everywhere before its own pyramid
// is built, so the blend's coarse levels do not pull black in from outside the photo.
#include <cstdint>

#include "pano/blend/image.h"

namespace pano::blend {

// `mask` is the image's size with values in 0..1; an image under 2 pixels on a side is left as it is.
void fill_holes(RgbImage& image, const Plane& mask);

// The fill's level `depth` (1 or more) below an image, not yet filled: the normalised covered colour and its 0/1
// mask. Every side must halve exactly `depth` times and stay at 2 or more until the last halving.
struct FillLevel {
  RgbImage colour;
  Plane mask;
};
FillLevel fill_level(const RgbImage& image, const Plane& mask, uint64_t depth);

// The fill of a window cut from a larger image whose level `depth` is already filled: `known` is that filled
// level cut to the window. The window's own levels above it are made here, so the window comes out as the whole
// image's fill does wherever the cut edges do not reach through the filters; the caller keeps a margin for that.
void fill_holes_from(RgbImage& image, const Plane& mask, uint64_t depth, const RgbImage& known);

}  // namespace pano::blend
