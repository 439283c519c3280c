#pragma once
// Pasting copied development settings on the active document or on every open one.
namespace feature {
class Context;
class Registry;
}

// Applies the copied groups to the raw layer of the active document, or of every open document (counted in a
// toast), one undo step in each; nothing without copied settings.
void paste_develop_settings(feature::Context& cx, bool all);

// "cmd.develop.paste" (in the library, on the selected photos) and "cmd.develop.paste.all".
void install_develop_copy_commands(feature::Registry& registry);
