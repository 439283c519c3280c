#pragma once
// Language, the command palette, updates and About: their command rows.
namespace feature {
class Registry;
}

void install_help_commands(feature::Registry& registry);
