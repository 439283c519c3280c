/*
 * Trims, lowercases, splits and validates UTF-8 text with ICU. Trimming, splitting and validating
 * step through the text with one decoder, which yields a negative value for invalid bytes. The
 * returned views point into the caller's text and must not outlive it.
 */
#include "develop/text_words.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace text_words {
namespace {

// Decodes the code point at byte i; `len` receives its length (1 for an invalid byte, which yields -1).
UChar32 at(std::string_view s, size_t i, size_t& len) {
  // ICU counts in int32_t, so the text must stay below 2 GiB.
  int32_t off = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), off, static_cast<int32_t>(s.size()), c);
  len = static_cast<size_t>(off) - i;
  return c;
}

bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::string_view trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t len;
    if (!is_space(at(s, b, len))) break;
    b += len;
  }
  // Walk forward to find the end of the last non-space code point.
  size_t end = b, i = b;
  while (i < s.size()) {
    size_t len;
    UChar32 c = at(s, i, len);
    i += len;
    if (!is_space(c)) end = i;
  }
  return s.substr(b, end - b);
}

std::string lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t len;
    UChar32 c = at(s, i, len);
    // The word start is cleared after each word, so "a  bc" yields "a" and "bc" with no empty word
    // between.
    if (is_space(c)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    if (at(s, i, len) < 0) return false;
    i += len;
  }
  return true;
}

}  // namespace text_words
