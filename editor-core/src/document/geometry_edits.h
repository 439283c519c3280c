#pragma once
// Paths following the pixels through a perspective correction.
#include <vector>

#include "perspective/settings.h"
#include "selection/paths.h"

// Moves every anchor and handle of the paths through the pixel homography; a point with w' <= 1e-9 stays.
void transform_knots_homography(std::vector<Path>& paths, const Homography& m);
