#pragma once
// A textured scene on the sphere of directions, photographed by pinhole cameras of known rotation and focal
// length at their own exposures: the truth that the panorama tests measure features, registration, geometry,
// gains and seams against.
#include <cstdint>
#include <vector>

#include "merge/pano_photo.h"
#include "pano/geom/camera.h"

namespace pano_scene {

// One photograph: the camera turned yaw radians to the right, pitch radians up and roll radians about its
// view; the scene's radiance times `exposure` is recorded.
struct Shot {
  double yaw = 0, pitch = 0, roll = 0;
  float exposure = 1.0f;
};

// The camera rotation of a shot (camera = R x world, the stitch's convention).
pano::geom::Mat3 shot_rotation(const Shot& shot);

// Linear radiance of the scene in a world direction (need not be normalised); `scene` picks one of several
// unrelated scenes. Values lie in about 0.03 .. 1.
float radiance(const pano::geom::Vec3& direction, uint32_t scene = 0);

// A width x height photo of the shot with focal length f (pixels, principal point at the centre), each pixel the
// mean of 2 x 2 samples around its position, stored as half floats; white level 1.
merge::PanoPhoto photograph(const Shot& shot, uint64_t width, uint64_t height, double f, uint32_t scene = 0);

// A row of shots panning left to right, `step` radians apart, centred on yaw 0, exposures as given.
std::vector<Shot> pan_row(double step, const std::vector<float>& exposures, double pitch = 0);

// The photo's linear pixel (x, y) channel c, decoded from its half float.
float pixel(const merge::PanoPhoto& photo, uint64_t x, uint64_t y, int c);

}  // namespace pano_scene
