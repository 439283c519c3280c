/*
 * Turns typed text into numbers and a share into percent text. Both parsers first reduce the text
 * with clean_number_text, then settle what the separators mean, and hand a string with points
 * alone to read_decimal, which has the last word on validity. Failure at any stage comes back as
 * an empty optional.
 */
#include "kit/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/fmt_float.h"

namespace widgets {

namespace {

// The length of a Unicode white-space character starting at `i` (UTF-8), or 0.
size_t white_space_at(std::string_view s, size_t i) {
  // Bytes from 0x80 up would be negative where char is signed, and the range tests would then
  // fail.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // compare shortens its range at the end of the text, so a sequence cut off there does not match
  // and nothing is read past the end.
  const auto is = [&](std::string_view seq) { return s.compare(i, seq.size(), seq) == 0; };
  if (is("\xc2\x85") || is("\xc2\xa0")) return 2;  // next line, no-break space
  if (is("\xe1\x9a\x80") || is("\xe2\x80\xa8") || is("\xe2\x80\xa9") || is("\xe2\x80\xaf") ||
      is("\xe2\x81\x9f") || is("\xe3\x80\x80"))
    return 3;
  // U+2000 to U+200A
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A)
    return 3;
  return 0;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with at most one point; only finite numbers.
std::optional<float> read_decimal(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  bool digit = false, point = false;
  for (size_t j = i; j < s.size(); ++j) {
    if (s[j] == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (is_digit(s[j])) {
      digit = true;
    } else {
      return std::nullopt;
    }
  }
  // Refuses a lone sign, a lone point and the empty string.
  if (!digit) return std::nullopt;
  const float v = std::strtof(s.c_str(), nullptr);
  // A long run of digits can overflow float to infinity.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Blanks go first, wherever they stand, so that the unit touches the digits: "1 200 px" becomes
// "1200px" and then "1200". Letters are stripped from the end alone, so "1e5" keeps its "e" and is
// refused.
std::optional<std::string> clean_number_text(std::string_view in) {
  std::string s;
  for (size_t i = 0; i < in.size();) {
    if (in.compare(i, 3, "\xe2\x88\x92") == 0) {  // U+2212 minus sign
      s += '-';
      i += 3;
    } else if (const size_t n = white_space_at(in, i)) {
      i += n;
    } else {
      s += in[i++];
    }
  }
  while (!s.empty() && (s.back() == '%' || is_ascii_letter(s.back()))) s.pop_back();
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!(is_digit(c) || c == '+' || c == ',' || c == '-' || c == '.')) return std::nullopt;
  return s;
}

std::optional<float> parse_number_text(std::string_view text) {
  auto s = clean_number_text(text);
  if (!s) return std::nullopt;
  for (char& c : *s)
    if (c == ',') c = '.';
  // Two separators become two points, which read_decimal refuses: "1.234,5" gives nothing here.
  return read_decimal(*s);
}

std::optional<float> parse_decimal_text(std::string_view text) {
  auto s = clean_number_text(text);
  if (!s) return std::nullopt;
  std::vector<std::string> pieces(1);
  for (char c : *s) {
    if (c == ',' || c == '.') pieces.emplace_back();
    else pieces.back() += c;
  }
  // Grouping needs something besides a sign before the first separator, and three characters in
  // every later piece. "1.234.567" joins to 1234567; "5,50" has a piece of two, so it is read as
  // 5.5 and rounds to 6; ",500" is read as 0.5 and rounds to 1.
  bool grouping = pieces.size() > 1 && pieces[0].find_first_not_of("+-") != std::string::npos;
  for (size_t i = 1; grouping && i < pieces.size(); ++i) grouping = pieces[i].size() == 3;
  std::optional<float> v;
  if (grouping) {
    std::string joined;
    for (const std::string& p : pieces) joined += p;
    v = read_decimal(joined);
  } else {
    for (char& c : *s)
      if (c == ',') c = '.';
    v = read_decimal(*s);
  }
  if (!v) return std::nullopt;
  const float r = std::round(*v);  // halves away from zero
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

}  // namespace widgets

std::string levels_share_text(float share, bool comma) {
  const float pct = share * 100.0f;
  std::string t;
  if (pct < 10.0f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(pct));
    t = buf;
  } else {
    // Tenths at most: a share read off a histogram has no more precision than that, and "23.503191 %" reads
    // as noise. A whole tenth drops its ".0" ("25 %").
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(pct));
    t = buf;
    if (t.ends_with(".0")) t.resize(t.size() - 2);
  }
  // Done before the unit is added: a share of 0.05 gives "5.0 %", or "5,0 %" with `comma`.
  if (comma) std::replace(t.begin(), t.end(), '.', ',');
  return t + " %";
}
