#pragma once
// What the key=value settings texts have in common: cutting a text into lines and keys, reading numbers and
// flags back, Unicode white space, and keeping a value on one line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace settings_text {

// Every carriage return and line feed becomes one space, so a CR LF pair becomes two.
std::string flatten_line_breaks(std::string_view text);

// Leading and trailing Unicode white space removed (the text is taken as UTF-8).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);

// The next Unicode scalar value of UTF-8 text at `pos`, advancing it; an invalid byte reads as U+FFFD.
char32_t next_char(std::string_view s, size_t& pos);
bool is_space(char32_t c);
bool valid_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);

// Calls f(key, value) for every line holding "=": lines cut at "\n", one "\r" before it dropped, the key before
// the first "=", both sides trimmed.
template <class F>
void for_each_key_value(std::string_view text, F&& f) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    if (eq != std::string_view::npos) f(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    if (last) break;
    start = end + 1;
  }
}

// A finite decimal float (sign, digits, point, exponent); anything else, infinities and NaN included, gives none.
std::optional<float> read_f32(std::string_view s);
std::optional<double> read_f64(std::string_view s);
// Exactly "1" is true.
inline bool read_flag(std::string_view s) { return s == "1"; }
// Unsigned decimal with an optional leading "+"; none on any other character, an empty text or overflow.
std::optional<uint64_t> read_u64(std::string_view s);

}  // namespace settings_text
