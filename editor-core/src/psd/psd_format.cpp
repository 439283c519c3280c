/*
 * Maps the editor's modes and blend modes to the numbers and keys of the file and back, and
 * converts text between UTF-8 and UTF-16. Both blend lookups go through one table indexed by the
 * enum's numeric value. The text functions share a decoder and an appender and never reject input:
 * what cannot be decoded becomes U+FFFD.
 */
#include "psd/psd_format.h"

namespace psd {

namespace {

// The position in the table is the value of BlendMode, so a mode added or moved in the enum needs
// the same change here. Trailing spaces belong to the key.
constexpr std::array<Key, BLEND_MODE_COUNT> KEYS{{
    {'n', 'o', 'r', 'm'}, {'d', 'a', 'r', 'k'}, {'m', 'u', 'l', ' '}, {'i', 'd', 'i', 'v'}, {'l', 'b', 'r', 'n'},
    {'d', 'k', 'C', 'l'}, {'l', 'i', 't', 'e'}, {'s', 'c', 'r', 'n'}, {'d', 'i', 'v', ' '}, {'l', 'd', 'd', 'g'},
    {'l', 'g', 'C', 'l'}, {'o', 'v', 'e', 'r'}, {'s', 'L', 'i', 't'}, {'h', 'L', 'i', 't'}, {'v', 'L', 'i', 't'},
    {'l', 'L', 'i', 't'}, {'p', 'L', 'i', 't'}, {'h', 'M', 'i', 'x'}, {'d', 'i', 'f', 'f'}, {'s', 'm', 'u', 'd'},
    {'f', 's', 'u', 'b'}, {'f', 'd', 'i', 'v'}, {'h', 'u', 'e', ' '}, {'s', 'a', 't', ' '}, {'c', 'o', 'l', 'r'},
    {'l', 'u', 'm', ' '},
}};

// One code point from UTF-8 at i (advancing it); U+FFFD for an invalid sequence (one byte consumed).
uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  uint32_t min = 0;
  if (b < 0x80) {
    ++i;
    return b;
  }
  // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they keep len
  // 0, as stray continuation bytes do.
  if (b >= 0xC2 && b <= 0xDF) len = 2, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, min = 0x10000;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is read again: C3 41
      // gives U+FFFD and then "A".
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800, and ends up as three
  // U+FFFD, one for each byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

uint32_t colour_channels(Mode m) {
  switch (m) {
    case Mode::Gray: return 1;
    case Mode::Cmyk: return 4;
    default: return 3;
  }
}

uint16_t mode_word(Mode m) {
  switch (m) {
    case Mode::Gray: return 1;
    case Mode::Lab: return 9;
    case Mode::Cmyk: return 4;
    default: return 3;
  }
}

std::optional<Mode> mode_from_word(uint16_t word) {
  switch (word) {
    case 1: return Mode::Gray;
    case 3: return Mode::Rgb;
    case 4: return Mode::Cmyk;
    case 9: return Mode::Lab;
    default: return std::nullopt;
  }
}

Key blend_key(BlendMode mode) {
  const auto i = static_cast<size_t>(mode);
  // A value beyond the table is written as "norm".
  return i < KEYS.size() ? KEYS[i] : KEYS[0];
}

BlendMode blend_from_key(const Key& key) {
  for (size_t i = 0; i < KEYS.size(); ++i)
    if (KEYS[i] == key) return static_cast<BlendMode>(i);
  return BlendMode::Normal;
}

Key key_of(std::string_view four) {
  // Short text is padded with spaces, so "mul" gives "mul "; characters after the fourth are
  // ignored.
  Key k{' ', ' ', ' ', ' '};
  for (size_t i = 0; i < 4 && i < four.size(); ++i) k[i] = four[i];
  return k;
}

std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const uint32_t cp = next_code_point(utf8, i);
    if (cp >= 0x10000) {
      // A pair carries the 20 bits above 0x10000: U+1F600 leaves 0xF600, giving D83D and DE00.
      const uint32_t v = cp - 0x10000;
      out += char16_t(0xD800 + (v >> 10));
      out += char16_t(0xDC00 + (v & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

std::string utf8_of(const std::u16string& u) {
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    const uint32_t c = u[i];
    // A high surrogate counts only with a low one right after it, and the extra step then skips
    // that second unit. The bounds test comes first, so a high surrogate at the end of the text
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (uint32_t(u[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

// Zeros inside the text stay; only those at the end go. The result can be longer than the input,
// since one invalid byte becomes three.
std::string clean_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) append_utf8(out, next_code_point(bytes, i));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

}  // namespace psd
