#pragma once
// Straight edges of a composite, for the automatic perspective modes: Sobel edges on a blurred luma of at most
// 1000 pixels a side, grown into regions of one direction from the strongest seeds, each fitted with a segment.
#include <cstddef>
#include <vector>

#include "raster/raster.h"

namespace perspective {

// End points in normalised coordinates of the composite: origin at its centre, unit half its diagonal.
struct LineSegment {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The segments in the order found; empty for a composite under 8 pixels a side, flat, or without long edges.
std::vector<LineSegment> detect_lines(const RasterRgbaF32& composite);

// Edge magnitude and direction along the edge ([0, pi)) of the inner pixels of a w x h luma plane; the outer
// rows and columns keep 0.
void edge_angles_parallel(const std::vector<float>& luma, size_t w, size_t h, std::vector<float>& magnitude,
                          std::vector<float>& direction);

}  // namespace perspective
