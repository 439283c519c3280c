#pragma once
// New, duplicate, group, clip, mask, move, film scan and flatten of layers: their command rows.
namespace feature {
class Registry;
}

void install_layer_commands(feature::Registry& registry);
