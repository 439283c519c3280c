#pragma once
// Rotation, image flips, crop to selection, invert, mode and bit depth: their command rows.
namespace feature {
class Registry;
}

void install_image_commands(feature::Registry& registry);
