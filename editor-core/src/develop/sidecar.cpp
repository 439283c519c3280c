#include "develop/sidecar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/settings_text.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t SIZE_LIMIT = 1048576;

// The final component as UTF-8, invalid sequences replaced by U+FFFD.
std::string file_name_utf8(const fs::path& p) {
  const std::string raw = p.filename().native();
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) settings_text::append_utf8(out, settings_text::next_char(raw, pos));
  return out;
}

// Unsigned decimal with an optional "+", digits only.
std::optional<uint64_t> read_plain_unsigned(std::string_view s) {
  std::string_view d = s;
  if (!d.empty() && d[0] == '+') d.remove_prefix(1);
  if (d.empty()) return std::nullopt;
  for (char c : d)
    if (c < '0' || c > '9') return std::nullopt;
  return settings_text::read_u64(d);
}

// Proleptic Gregorian date of a day count since 1970-01-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

}  // namespace

std::string photo_fingerprint(std::span<const uint8_t> bytes, uint64_t file_length) {
  uint64_t h = 0xcbf29ce484222325ull;
  const size_t n = static_cast<size_t>(std::min<uint64_t>({uint64_t{bytes.size()}, file_length, uint64_t{FINGERPRINT_BYTES}}));
  for (size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::to_string(file_length) + " " + hex;
}

fs::path sidecar_path(const fs::path& photo) {
  fs::path name = photo.filename();
  name += ".kestrava";
  return photo.parent_path() / name;
}

std::string sidecar_text(const PhotoSidecar& s, std::string_view file_name, uint64_t unix_seconds) {
  int64_t y = 0;
  unsigned mo = 0, d = 0;
  civil_from_days(static_cast<int64_t>(unix_seconds / 86400), y, mo, d);
  const uint64_t tod = unix_seconds % 86400;
  char when[64];
  std::snprintf(when, sizeof when, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(y), mo, d,
                static_cast<unsigned>(tod / 3600), static_cast<unsigned>(tod / 60 % 60), static_cast<unsigned>(tod % 60));
  std::string out;
  out += "kestrava=1\nengine=24\nfile=" + settings_text::flatten_line_breaks(file_name) + "\n";
  out += "fingerprint=" + s.fingerprint + "\n";
  out += "modified=" + std::string(when) + "\n";
  out += "rating=" + std::to_string(std::min<unsigned>(s.rating, 5)) + "\n";
  out += "label=" + settings_text::flatten_line_breaks(s.label) + "\n";
  out += "size=" + std::to_string(s.width) + " " + std::to_string(s.height) + "\n";
  out += "[develop]\n";
  out += s.develop.to_text();
  out += "[geometry]\n";
  for (const GeomOp& g : s.geometry) out += "geom=" + g.to_text() + "\n";
  return out;
}

std::optional<ParsedSidecar> parse_sidecar(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty()) return std::nullopt;
  const std::string_view first = settings_text::trim(lines[0]);
  if (first.size() < 9 || first.substr(0, 9) != "kestrava=") return std::nullopt;
  const auto version = read_plain_unsigned(first.substr(9));
  if (!version || *version == 0 || *version > 0xFFFFFFFFull) return std::nullopt;

  ParsedSidecar out;
  PhotoSidecar& s = out.sidecar;
  std::string body;
  std::string section;
  bool in_section = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '[') {
      section.assign(line);
      in_section = true;
      if (line == "[develop]") out.has_develop = true;
      continue;
    }
    if (in_section && section == "[develop]") {
      body.append(line);
      body.push_back('\n');
      continue;
    }
    if (in_section && section == "[geometry]") {
      if (line.substr(0, 5) == "geom=")
        if (auto g = GeomOp::parse(line.substr(5))) s.geometry.push_back(*g);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "fingerprint") {
      s.fingerprint.assign(settings_text::trim(value));
    } else if (key == "label") {
      s.label.assign(settings_text::trim(value));
    } else if (key == "rating") {
      const auto r = read_plain_unsigned(settings_text::trim(value));
      s.rating = static_cast<uint8_t>(r && *r <= 255 ? std::min<uint64_t>(*r, 5) : 0);
    } else if (key == "size") {
      std::vector<uint64_t> nums;
      std::string_view rest = value;
      while (true) {
        rest = settings_text::trim_start(rest);
        if (rest.empty()) break;
        size_t p = 0, piece_end = 0;
        while (p < rest.size()) {
          size_t q = p;
          if (settings_text::is_space(settings_text::next_char(rest, q))) break;
          p = q;
          piece_end = p;
        }
        if (auto n = read_plain_unsigned(rest.substr(0, piece_end))) nums.push_back(*n);
        rest.remove_prefix(piece_end);
      }
      if (nums.size() == 2) {
        s.width = std::min(nums[0], SIZE_LIMIT);
        s.height = std::min(nums[1], SIZE_LIMIT);
      }
    }
  }
  s.develop = Develop::parse(body);
  return out;
}

Result<void, IoError> save_sidecar(const fs::path& photo, const PhotoSidecar& sidecar) {
  const std::string name = file_name_utf8(photo);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  const std::string text = sidecar_text(sidecar, name, secs < 0 ? 0 : static_cast<uint64_t>(secs));
  return write_file_atomic_io(sidecar_path(photo),
                              std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                              LinkRule::ReplaceLink);
}

std::optional<PhotoSidecar> load_sidecar_with_fingerprint(const fs::path& photo, std::string_view fingerprint) {
  // A pipe or device planted under the sidecar's name must not hold the open; nor may a huge file fill memory.
  auto bytes = platform::read_regular_file(sidecar_path(photo), SIDECAR_READ_LIMIT);
  if (!bytes) return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  if (!settings_text::valid_utf8(text)) return std::nullopt;
  auto parsed = parse_sidecar(text);
  if (!parsed || !parsed->has_develop || parsed->sidecar.fingerprint != fingerprint) return std::nullopt;
  return std::move(parsed->sidecar);
}

std::optional<PhotoSidecar> load_matching_sidecar(const fs::path& photo, std::span<const uint8_t> bytes) {
  return load_sidecar_with_fingerprint(photo, photo_fingerprint(bytes));
}
