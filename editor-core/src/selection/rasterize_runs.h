#pragma once
// A Rect's or Ellipse's coverage per plane row as runs of equal value: pixels well inside share one run, pixels
// well outside are left out, and only the pixels near the edge are evaluated one by one.
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/raster.h"
#include "selection/coverage.h"

// The coverage of plane pixel (x, y) by an axis-aligned Rect or an Ellipse inscribed in it (coordinates already
// scaled): the exact area for a Rect, the one-pixel ramp of the estimated edge distance for an Ellipse.
float rect_pixel_coverage(float X0, float Y0, float X1, float Y1, uint64_t x, uint64_t y);
float ellipse_pixel_coverage(float X0, float Y0, float X1, float Y1, uint64_t x, uint64_t y);

// Runs for the rows of R (index y - R.y0), in plane columns, equal pixel for pixel to the functions above; none
// when the coordinates are too large or not finite to bound the edge safely (callers then go pixel by pixel).
std::optional<std::vector<std::vector<CoverageRun>>> rect_row_runs(float X0, float Y0, float X1, float Y1,
                                                                   PixelRect R);
std::optional<std::vector<std::vector<CoverageRun>>> ellipse_row_runs(float X0, float Y0, float X1, float Y1,
                                                                      PixelRect R);
