#pragma once
// The interface library's own memory (window places, table columns) comes back from the settings file, which
// a user or a broken disk may have changed: its text is checked before the library's reader sees it.
#include <string>
#include <string_view>

// The ini text with every section the library's reader cannot take safely left out: a table section whose
// header is not "0x" + hexadecimal id + "," + a column count of 1 to the library's column limit.
std::string sanitize_imgui_ini(std::string_view text);
