#pragma once
// Rulers, guides, comparison, panels, full screen and zoom: their command rows.
namespace feature {
class Registry;
}

void install_view_commands(feature::Registry& registry);
