#pragma once
// Levelling a solved panorama so that the scene's horizontal lines stay horizontal in the output.
#include <vector>

#include "pano/geom/camera.h"

namespace pano::geom {

// Turns every camera so that the world's y axis points along the cameras' shared down direction and the world's
// z axis along their mean viewing direction. Fewer than two cameras are left as they are.
void straighten(std::vector<PanoCamera>& cameras);

}  // namespace pano::geom
