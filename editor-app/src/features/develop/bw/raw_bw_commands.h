#pragma once
// The black-and-white view commands of a raw layer: the mixer and the zones on the photo, the colour families
// and the zone map. Each toggles its switch with the side effects of the panel's buttons.
namespace feature {
class Registry;
}  // namespace feature

void install_raw_bw_commands(feature::Registry& registry);
