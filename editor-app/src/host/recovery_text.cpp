// The info text beside a recovery copy. Depends on nothing but the standard library, so that the fuzz target
// can build it on its own.
#include "host/recovery.h"

namespace recovery {

std::string info_text(std::string_view name, std::string_view file) {
  std::string out = "name=";
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '\r') {
      out += ' ';
      if (i + 1 < name.size() && name[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  out += "\nfile=";
  out += file;
  out += '\n';
  return out;
}

std::optional<std::string> parse_info(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && line.substr(0, eq) == "name") return std::string(line.substr(eq + 1));
    if (last) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace recovery
