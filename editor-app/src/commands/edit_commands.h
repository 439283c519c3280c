#pragma once
// Undo, the clipboard, content-aware fill, layer flips, the swatches, adjustment reset and settings: their command rows.
namespace feature {
class Registry;
}

void install_edit_commands(feature::Registry& registry);
