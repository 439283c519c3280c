#pragma once
// Unicode white space and lower case for names read from raw files and the lens data, one code point at a time.
#include <string>
#include <string_view>
#include <vector>

namespace text_words {

// The text without Unicode white space at either end (invalid UTF-8 bytes count as non-space).
std::string_view trim(std::string_view s);
// Full Unicode lower case of the whole text.
std::string lower(std::string_view s);
// The words between runs of Unicode white space, empty words dropped.
std::vector<std::string_view> split_words(std::string_view s);
// True when `s` holds any byte sequence that is not valid UTF-8.
bool valid_utf8(std::string_view s);

}  // namespace text_words
