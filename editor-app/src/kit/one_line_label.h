#pragma once
// Names shown on one line (tab titles, the window title, the status line, lists of recent files) come from
// file names and layer names, which may hold line breaks and other control characters.
#include <string>
#include <string_view>

namespace kit {

// The text with every line break ("\n", "\r", "\r\n", U+0085, U+2028, U+2029) shown as one "⏎" (U+23CE), every
// other control character, direction override and invalid UTF-8 sequence as "�" (U+FFFD); the rest unchanged.
std::string one_line_label(std::string_view text);

}  // namespace kit
