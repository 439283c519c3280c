// Turns the interface text table (key, Spanish, English; one row a line, tab-separated) into a C++ source
// with one constant array. Refuses a table with a malformed row, a duplicate or malformed key, or a row whose
// languages hold different numbers of placeholders.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool unescape(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out.push_back(in[i]);
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      default: return false;
    }
  }
  return true;
}

// Counts literal {} pairs, so "{} of {}" gives 2 while "{0}" gives 0.
size_t placeholders(const std::string& s) {
  size_t n = 0;
  for (size_t p = s.find("{}"); p != std::string::npos; p = s.find("{}", p + 2)) ++n;
  return n;
}

bool valid_key(const std::string& k) {
  if (k.empty() || k.front() == '.' || k.back() == '.') return false;
  for (size_t i = 0; i < k.size(); ++i) {
    char c = k[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    // The last character is known not to be a dot, so k[i + 1] is still inside the key when c is
    // one. This rejects "a..b".
    if (!ok || (c == '.' && k[i + 1] == '.')) return false;
  }
  return true;
}

std::string literal(const std::string& s) {
  std::string out = "\"";
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
  // fall into the c < 0x20 branch instead of being copied unchanged.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char buf[8];
      // An octal escape ends after three digits at most, so padding to three keeps a following
      // digit separate: byte 1 and then '7' become \0017.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ui_texts_gen table.tsv out.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot read\n";
    return 1;
  }
  struct Row {
    std::string key, es, en;
  };
  std::vector<Row> rows;
  std::set<std::string> keys;
  std::string line;
  int number = 0;
  int errors = 0;
  // Reports and counts a problem without stopping, so one run lists the problems of the whole
  // table.
  auto fail = [&](const std::string& what) {
    std::cerr << argv[1] << ":" << number << ": " << what << "\n";
    ++errors;
  };
  while (std::getline(in, line)) {
    ++number;
    // The file is opened in binary mode, so a CRLF line can still carry its '\r', which would
    // otherwise end up in the last text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) fields.push_back(f);
    // getline yields no field after a final tab, so a row whose last text is empty has two fields
    // and is refused, while an empty middle text still counts.
    if (fields.size() != 3) {
      fail("expected 3 tab-separated fields, found " + std::to_string(fields.size()));
      continue;
    }
    Row r;
    r.key = fields[0];
    if (!valid_key(r.key)) fail("malformed key '" + r.key + "'");
    if (!keys.insert(r.key).second) fail("duplicate key '" + r.key + "'");
    if (!unescape(fields[1], r.es) || !unescape(fields[2], r.en)) fail("bad escape in '" + r.key + "'");
    if (placeholders(r.es) != placeholders(r.en)) fail("placeholder counts differ in '" + r.key + "'");
    rows.push_back(std::move(r));
  }
  // Stops before the output is opened, so a refused table leaves the previous source as it was.
  if (errors) return 1;
  std::ostringstream out;
  out << "// Generated from the interface text table; edit the table, not this file.\n";
  out << "#include \"kit/ui_texts_table.h\"\n\nnamespace i18n {\n\nconst UiText UI_TEXTS[] = {\n";
  for (const Row& r : rows)
    out << "    {" << literal(r.key) << ", " << literal(r.es) << ", " << literal(r.en) << "},\n";
  out << "};\n\nconst size_t UI_TEXTS_COUNT = " << rows.size() << ";\n\n}  // namespace i18n\n";
  // Written only when changed, so an unchanged table does not rebuild its users.
  std::string text = out.str();
  {
    // Read as binary to compare exact bytes with the new text. If there is no old file, control
    // falls through to the write.
    std::ifstream old(argv[2], std::ios::binary);
    if (old) {
      std::stringstream os;
      os << old.rdbuf();
      if (os.str() == text) return 0;
    }
  }
  std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
  o << text;
  return o ? 0 : 1;
}
