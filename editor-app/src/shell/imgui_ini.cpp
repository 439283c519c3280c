#include "shell/imgui_ini.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

enum class Section { None, Window, Table };

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes below 0x20 and DEL: the library's reader stops at a NUL inside a line and splits at '\r'.
bool has_control(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// A run of 1 to `max_digits` decimal digits, optionally after a '-'.
std::optional<long> integer(std::string_view s, bool allow_negative, size_t max_digits = 6) {
  bool negative = false;
  if (allow_negative && !s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

// A plain decimal number ("13", "0.5000"): no exponent, sign, "inf" or "nan" for the library's %f to meet.
std::optional<double> decimal(std::string_view s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  bool dot = false, digit = false;
  for (char c : s) {
    if (c == '.' && !dot) dot = true;
    else if (is_digit(c)) digit = true;
    else return std::nullopt;
  }
  if (!digit) return std::nullopt;
  return std::strtod(std::string(s).c_str(), nullptr);
}

// "0x1234ABCD,4": the reader takes a negative or a huge count as it is and sizes its storage with it.
std::optional<int> table_columns(std::string_view name) {
  if (name.size() < 4 || name.substr(0, 2) != "0x") return std::nullopt;
  size_t i = 2;
  while (i < name.size() && is_hex(name[i])) ++i;
  if (i == 2 || i > 10 || i >= name.size() || name[i] != ',') return std::nullopt;
  const auto count = integer(name.substr(i + 1), false, 2);
  if (!count || *count < 1 || *count > IMGUI_TABLE_MAX_COLUMNS) return std::nullopt;
  return static_cast<int>(*count);
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// "Key=a,b" with both parts integers in the range of the library's 16-bit fields.
bool pair_ok(std::string_view value) {
  const size_t comma = value.find(',');
  if (comma == std::string_view::npos) return false;
  const auto a = integer(value.substr(0, comma), true, 5), b = integer(value.substr(comma + 1), true, 5);
  return a && b && *a >= -32768 && *a <= 32767 && *b >= -32768 && *b <= 32767;
}

bool window_line_ok(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
  if (key == "Pos" || key == "Size") return pair_ok(value);
  if (key == "Collapsed") return value == "0" || value == "1";
  return false;
}

// "RefScale=13" or "Column 2  UserID=0x0A Width=80 Visible=1 Order=2 Sort=0v", each field optional: every
// index, order and sort position lies inside the table, since the library shifts 64-bit masks by them. The
// first column is never hidden: the library stops on a table whose columns are all hidden.
bool table_line_ok(std::string_view line, int columns, std::string& kept) {
  kept = line;
  if (line.substr(0, 9) == "RefScale=") {
    const auto v = decimal(line.substr(9));
    return v && *v > 0.0 && *v <= 1000.0;
  }
  const std::vector<std::string_view> w = words(line);
  if (w.size() < 2 || w[0] != "Column") return false;
  const auto index = integer(w[1], false, 2);
  if (!index || *index >= columns) return false;
  // Walked from the end, so that a field dropped from the kept line leaves the earlier ones in place.
  for (size_t k = w.size() - 1; k >= 2; --k) {
    const size_t eq = w[k].find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = w[k].substr(0, eq), value = w[k].substr(eq + 1);
    if (key == "UserID") {
      if (value.size() < 3 || value.size() > 10 || value.substr(0, 2) != "0x") return false;
      for (char c : value.substr(2))
        if (!is_hex(c)) return false;
    } else if (key == "Width") {
      if (!integer(value, false)) return false;
    } else if (key == "Weight") {
      const auto v = decimal(value);
      if (!v || *v > 1e6) return false;
    } else if (key == "Visible") {
      if (value != "0" && value != "1") return false;
      if (*index == 0 && value == "0") kept.erase(static_cast<size_t>(w[k].data() - line.data()), w[k].size());
    } else if (key == "Order") {
      const auto v = integer(value, false, 2);
      if (!v || *v >= columns) return false;
    } else if (key == "Sort") {
      if (value.size() < 2 || (value.back() != 'v' && value.back() != '^')) return false;
      const auto v = integer(value.substr(0, value.size() - 1), false, 2);
      if (!v || *v >= columns) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string sanitize_imgui_ini(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Section section = Section::None;
  int columns = 0;
  // Every section kept ends with a blank line, as the library writes it.
  const auto close_section = [&] {
    if (section != Section::None) out.push_back('\n');
    section = Section::None;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    // The library skips any run of '\n' and '\r', then reads up to the next of either.
    if (text[pos] == '\n' || text[pos] == '\r') {
      ++pos;
      continue;
    }
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    const bool header = line.front() == '[' && line.back() == ']';
    if (has_control(line)) {
      if (header) close_section();
      continue;
    }
    if (!header) {
      std::string kept(line);
      const bool ok = section == Section::Window ? window_line_ok(line)
                      : section == Section::Table ? table_line_ok(line, columns, kept)
                                                  : false;
      if (ok) out.append(kept).push_back('\n');
      continue;
    }
    // "[Type][Name]", the name right after the type. The library picks the type's reader by the hash of its
    // text, which other names share: only the two exact names are kept.
    close_section();
    const std::string_view inner = line.substr(1, line.size() - 2);
    const size_t type_end = inner.find(']');
    if (type_end == std::string_view::npos || type_end + 1 >= inner.size() || inner[type_end + 1] != '[') continue;
    const std::string_view type = inner.substr(0, type_end), name = inner.substr(type_end + 2);
    if (type == "Window" && !name.empty()) {
      section = Section::Window;
    } else if (type == "Table") {
      const auto count = table_columns(name);
      if (!count) continue;
      section = Section::Table;
      columns = *count;
    } else {
      continue;
    }
    out.append(line).push_back('\n');
  }
  close_section();
  return out;
}
