#pragma once
// Open, save, export, tabs, recent files and quit: their command rows.
namespace feature {
class Registry;
}

void install_file_commands(feature::Registry& registry);
