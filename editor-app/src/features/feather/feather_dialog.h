#pragma once
// Feather Selection: a floating window over the photo that softens the selection's edge, the canvas showing in
// red what the feathered selection leaves out. It lives on its tab while open; Apply is one undo step.
#include "host/feature.h"

namespace feature {
class Registry;
}

void install_feather_dialog(feature::Registry& registry);
