#pragma once
// "{}" substitution for the log lines of the GPU code (the standard library here has no std::format).
#include <sstream>
#include <string>
#include <string_view>

namespace gpu::detail {

inline void fmt_append(std::ostringstream& os, std::string_view& pattern) { os << pattern; pattern = {}; }

template <class A, class... Rest>
void fmt_append(std::ostringstream& os, std::string_view& pattern, const A& a, const Rest&... rest) {
  size_t p = pattern.find("{}");
  if (p == std::string_view::npos) {
    os << pattern;
    pattern = {};
    return;
  }
  os << pattern.substr(0, p) << a;
  pattern.remove_prefix(p + 2);
  fmt_append(os, pattern, rest...);
}

template <class... Args>
std::string fmt(std::string_view pattern, const Args&... args) {
  std::ostringstream os;
  fmt_append(os, pattern, args...);
  return os.str();
}

}  // namespace gpu::detail
