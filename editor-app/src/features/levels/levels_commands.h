#pragma once
// The levels and curves commands: the black, gray and white eyedroppers, the curve point from the photo, and auto
// levels.
namespace feature {
class Registry;
}

void install_levels_commands(feature::Registry& registry);
