/*
 * Answers questions about characters and names through ICU. The text functions convert UTF-8 to
 * UTF-16, change case there and convert back where text is returned; malformed bytes become U+FFFD
 * on the way in, so they do not survive the round trip. Lower-casing uses the root locale, which
 * keeps results independent of the user's language.
 */
#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace unicode {

bool is_grapheme_extend(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND); }

bool is_printable(char32_t c) {
  // The ASCII space belongs to U_SPACE_SEPARATOR, which the switch refuses, so it is let through
  // first.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

std::string lower_case(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string name_sort_key(std::string_view name) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  s.toLower(icu::Locale::getRoot());
  // à á â ä, è é ê ë, ì í î ï, ñ, ò ó ô ö, ù ú û ü
  static const char16_t FROM[] = u"àáâäèéêëìíîïñòóôöùúûü";
  // Matched to FROM by index; both hold 21 letters, the bound of the inner loop, so a change to
  // one needs the other two changed.
  static const char16_t TO[] = u"aaaaeeeeiiiinoooouuuu";
  for (int32_t i = 0; i < s.length(); ++i) {
    const char16_t c = s.charAt(i);
    for (size_t k = 0; k < 21; ++k)
      if (c == FROM[k]) {
        s.setCharAt(i, TO[k]);
        break;
      }
  }
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  icu::UnicodeString x = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  icu::UnicodeString y = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  // Folding can change the length, so "ß" equals "ss"; accents still count.
  return x.foldCase() == y.foldCase();
}

}  // namespace unicode
