#include "shell/imgui_ini.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "0x1234ABCD,4": the reader takes a negative or a huge count as it is and sizes its storage with it.
bool table_name_ok(std::string_view name) {
  if (name.size() < 4 || name.substr(0, 2) != "0x") return false;
  size_t i = 2;
  while (i < name.size() && is_hex(name[i])) ++i;
  if (i == 2 || i > 10 || i >= name.size() || name[i] != ',') return false;
  ++i;
  if (i >= name.size() || name.size() - i > 3) return false;
  int count = 0;
  for (; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    count = count * 10 + (name[i] - '0');
  }
  return count >= 1 && count <= IMGUI_TABLE_MAX_COLUMNS;
}

}  // namespace

std::string sanitize_imgui_ini(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool keep = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    std::string_view bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
    if (!bare.empty() && bare.front() == '[') {
      // "[Type][Name]"
      const size_t close = bare.find(']');
      keep = close != std::string_view::npos && close + 1 < bare.size() && bare[close + 1] == '[' &&
             bare.back() == ']';
      if (keep && bare.substr(1, close - 1) == "Table")
        keep = table_name_ok(bare.substr(close + 2, bare.size() - close - 3));
    }
    if (keep) out.append(text.substr(start, next - start));
    start = next;
  }
  return out;
}
