#pragma once
// The library view, its folder and the development settings it copies and pastes: their command rows.
namespace feature {
class Registry;
}

void install_library_commands(feature::Registry& registry);
