#pragma once
// The library view and its folder: their command rows.
namespace feature {
class Registry;
}

void install_library_commands(feature::Registry& registry);
