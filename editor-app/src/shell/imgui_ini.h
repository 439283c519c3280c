#pragma once
// The interface library's own memory (window places, table columns) comes back from the settings file, which
// a user or a broken disk may have changed: its text is checked before the library's reader sees it.
#include <string>
#include <string_view>

// The ini text rebuilt from what the program knows to be safe: only "[Window][name]" and "[Table][0x<id>,<n>]"
// sections (n from 1 to the library's column limit) with the lines the library writes for them, each value in
// range. Lines are cut where the library cuts them (at '\n' and at '\r'); a line holding a control character,
// a section of any other type, a section header the library would read differently and every line the checks
// do not know are left out. The result has '\n' line ends only and reads the same to the library as to us.
std::string sanitize_imgui_ini(std::string_view text);
