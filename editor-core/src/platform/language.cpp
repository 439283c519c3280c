/*
 * Looks through the locale variables in a fixed order and returns the first usable value in lower
 * case.
 */
#include "platform/language.h"

#include <cstdlib>

namespace platform {

namespace {
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

std::optional<std::string> preferred_ui_language() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string s(v);
    if (name[1] == 'A') {  // LANGUAGE is a priority list
      // "de_DE:en" becomes "de_DE"; without a ':' find gives npos and the whole value stays.
      s = s.substr(0, s.find(':'));
      if (s.empty()) continue;
    }
    return lower_ascii(std::move(s));
  }
  return std::nullopt;
}

}  // namespace platform
