#pragma once
// Transform Perspective: a floating panel beside the canvas that levels the photo and straightens its lines
// (automatically, from guides drawn on the photo, or by hand), the canvas showing the corrected picture with a
// grid and the guides. It lives on its tab while open; Apply warps the whole document as one undo step.
#include "host/feature.h"

namespace feature {
class Registry;
}

void install_perspective_dialog(feature::Registry& registry);
