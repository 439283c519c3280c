#include "kit/one_line_label.h"

#include <cstdint>

namespace kit {

namespace {
constexpr std::string_view BREAK_MARK = "\xe2\x8f\x8e";    // U+23CE
constexpr std::string_view OTHER_MARK = "\xef\xbf\xbd";    // U+FFFD

// The scalar value of the well-formed UTF-8 sequence at text[i] and its length; length 0 when ill-formed.
std::pair<uint32_t, size_t> decode(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t n = 0;
  uint32_t cp = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, min = 0x10000;
  else return {0, 0};
  if (i + n > text.size()) return {0, 0};
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, n};
}

bool is_break(uint32_t cp) { return cp == '\n' || cp == '\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

// C0 and C1 controls, DEL, and the marks that reorder text around them (embeddings, overrides, isolates).
bool is_hidden(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}
}  // namespace

std::string one_line_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto [cp, n] = decode(text, i);
    if (n == 0) {
      out += OTHER_MARK;
      ++i;
      continue;
    }
    if (is_break(cp)) {
      out += BREAK_MARK;
      i += (cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : n;
      continue;
    }
    if (is_hidden(cp)) out += OTHER_MARK;
    else out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace kit
