#pragma once
// The development masks: the masks section of the raw panel and their gestures and overlays on the photo.
namespace feature {
class Registry;
}

namespace maskui {

void install_raw_masks(feature::Registry& registry);

}  // namespace maskui
