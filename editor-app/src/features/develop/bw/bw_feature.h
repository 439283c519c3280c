#pragma once
namespace feature {
class Registry;
}  // namespace feature

namespace bwui {

// The black-and-white panel in the raw panel, and the zones and mixer on the photo with their maps.
void install_bw_panel(feature::Registry& registry);

}  // namespace bwui
