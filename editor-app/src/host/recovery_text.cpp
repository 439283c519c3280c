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

bool no_older(KeptAt a, KeptAt b) {
  constexpr uint64_t SECOND = 1'000'000'000;
  if (!a.whole_second && !b.whole_second) return a.ns >= b.ns;
  return a.ns / SECOND >= b.ns / SECOND;
}

std::string photo_lines(std::string_view photo, uint64_t unix_ns) {
  std::string out;
  if (!photo.empty()) {
    out = "photo=";
    // A path holds no line break that could start a line of its own here.
    for (char c : photo) out += c == '\n' || c == '\r' ? ' ' : c;
    out += '\n';
  }
  std::string fraction = std::to_string(unix_ns % 1'000'000'000);
  fraction.insert(0, 9 - fraction.size(), '0');
  out += "taken=" + std::to_string(unix_ns / 1'000'000'000) + "." + fraction + "\n";
  return out;
}

std::optional<std::string> parse_info(std::string_view text) { return info_value(text, "name"); }

std::optional<KeptAt> parse_taken(std::string_view text) {
  const std::optional<std::string> v = info_value(text, "taken");
  if (!v) return std::nullopt;
  const std::string_view all(*v);
  const size_t dot = all.find('.');
  const std::string_view whole = all.substr(0, dot);
  const std::string_view part = dot == std::string_view::npos ? std::string_view() : all.substr(dot + 1);
  // Seconds to the year 2500 at most, so that the nanoseconds fit in 64 bits.
  if (whole.empty() || whole.size() > 11 || (dot != std::string_view::npos && part.size() != 9)) return std::nullopt;
  uint64_t seconds = 0, ns = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
  }
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    ns = ns * 10 + static_cast<uint64_t>(c - '0');
  }
  if (seconds > 16'725'225'600ull) return std::nullopt;
  return KeptAt{seconds * 1'000'000'000 + ns, dot == std::string_view::npos};
}

std::optional<std::string> info_value(std::string_view text, std::string_view key) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && line.substr(0, eq) == key) return std::string(line.substr(eq + 1));
    if (last) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace recovery
