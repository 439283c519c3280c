/*
 * Decodes, encodes and trims UTF-8 text and parses numbers strictly. Validation and trimming go
 * through next_char, which steps one byte past anything malformed, so their loops end and pick up
 * again at the following byte. Trimming returns views into the caller's text, which must outlive
 * them. The number readers accept the whole text or give none, so surrounding spaces have to be
 * trimmed first.
 */
#include "base/settings_text.h"

#include <charconv>
#include <cmath>

namespace settings_text {

std::string flatten_line_breaks(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// The caller keeps pos below s.size(), since the first byte is read unchecked. A failure consumes
// one byte only, so a good character after a broken lead is still found: C3 41 gives U+FFFD, then
// "A".
char32_t next_char(std::string_view s, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // F5..FF never start a character; they must not pass as three-byte leads.
  int len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 && b0 <= 0xEF ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. E2 82 AC starts
  // as 2, becomes 82 and ends as U+20AC.
  char32_t c = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += static_cast<size_t>(len);
  return c;
}

bool valid_utf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t before = pos;
    if (next_char(s, pos) == 0xFFFD && pos - before == 1) {
      // A real U+FFFD takes three bytes; one byte means the decoder gave up.
      return false;
    }
  }
  return true;
}

// Testing the ranges from the smallest up gives the shortest form, the one next_char accepts back:
// U+00E9 is written as C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // Decoded on a copy of pos, so the first character that is not a space stays in the result.
    size_t next = pos;
    if (!is_space(next_char(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  // Walk forward, remembering where the last non-space character ended.
  size_t pos = 0, end = 0;
  while (pos < s.size()) {
    char32_t c = next_char(s, pos);
    if (!is_space(c)) end = pos;
  }
  return s.substr(0, end);
}

namespace {
template <class T>
std::optional<T> read_float(std::string_view s) {
  // from_chars takes no leading plus, so it is removed here; without the second test "+-1" would
  // read as -1.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  T v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Too small to represent reads as zero of its sign; too large would be infinite and is refused.
    bool neg = s[0] == '-';
    // from_chars leaves v unchanged on a range error, so the exponent's sign decides: "-1e-999"
    // gives -0, "1e999" gives none.
    std::string_view digits = neg ? s.substr(1) : s;
    size_t e = digits.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-') return neg ? -T(0) : T(0);
    return std::nullopt;
  }
  // from_chars also accepts "inf" and "nan", which only the finite test turns away.
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}
}  // namespace

std::optional<float> read_f32(std::string_view s) { return read_float<float>(s); }
std::optional<double> read_f64(std::string_view s) { return read_float<double>(s); }

// For an unsigned type from_chars takes no minus sign, so "-1" and "+-1" give none.
std::optional<uint64_t> read_u64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace settings_text
