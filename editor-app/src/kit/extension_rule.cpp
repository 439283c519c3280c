/*
 * Swaps the extension of a name chosen for saving when it isn't one of the format's, and says
 * whether the corrected name is already taken.
 */
#include "kit/extension_rule.h"

#include <algorithm>

namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

ExtensionChoice corrected_extension(const std::filesystem::path& chosen, std::span<const std::string> extensions) {
  const std::string name = chosen.filename().string();
  const size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0;
  if (has_ext) {
    const std::string ext = lower_ascii(name.substr(dot + 1));
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) return {chosen, false};
  }
  // Only the part after the last dot goes: with "png" first, "a.tar.gz" becomes "a.tar.png" and
  // ".gz" becomes ".gz.png".
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  std::filesystem::path corrected = chosen.parent_path() / (stem + "." + extensions.front());
  std::error_code ec;
  const bool exists = std::filesystem::exists(corrected, ec);
  return {corrected, exists};
}
