/*
 * Runs each path point through a perspective homography in double precision; a point for which the
 * mapping gives no result keeps its coordinates.
 */
#include "document/geometry_edits.h"

#include "document/image_edit.h"
#include "perspective/homography.h"

void transform_knots_homography(std::vector<Path>& paths, const Homography& m) {
  edits::map_path_points(paths, [&](float& x, float& y) {
    const auto p = perspective::map_point(m, static_cast<double>(x), static_cast<double>(y));
    if (!p) return;
    x = static_cast<float>(p->first);
    y = static_cast<float>(p->second);
  });
}
