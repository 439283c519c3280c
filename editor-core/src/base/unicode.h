#pragma once
// The Unicode properties the text forms need, from the system's Unicode data.
#include <string>
#include <string_view>

namespace unicode {

// A combining mark and the like (property Grapheme_Extend).
bool is_grapheme_extend(char32_t c);
// Printable: not in the general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, Zs, except that the ASCII space is.
bool is_printable(char32_t c);

// Full Unicode lower case.
std::string lower_case(std::string_view text);
// A name's sort key: full Unicode lower case, then à á â ä è é ê ë ì í î ï ñ ò ó ô ö ù ú û ü folded to their base
// letters. Keys compare byte by byte; a key that is a prefix of another sorts first.
std::string name_sort_key(std::string_view name);
// Equal ignoring letter case (full case folding).
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace unicode
