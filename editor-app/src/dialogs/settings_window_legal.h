#pragma once
// The legal texts of the settings window, taken from the packages the program is built with.
#include <string_view>

namespace legal {
std::string_view font_licence();
std::string_view keys_font_licence();
std::string_view libraw_licence();
std::string_view lensfun_licence();
// One line per package: name, version, a dash and its licence.
std::string_view package_list();
// The number of line-break-separated lines of a text, a trailing empty line not counted.
size_t line_count(std::string_view text);
}  // namespace legal
