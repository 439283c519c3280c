#pragma once
// Selection and path commands: their command rows.
namespace feature {
class Registry;
}

void install_select_commands(feature::Registry& registry);
