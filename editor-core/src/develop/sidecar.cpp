/*
 * Turns a photo's saved record into key=value text beside the photo, reads it back, and recovers
 * records from writes that were cut short. Saving builds the text and hands it to an atomic write.
 * Loading reads at most SIDECAR_READ_LIMIT bytes, checks the UTF-8, parses, and accepts the record
 * when its fingerprint matches. Settling compares leftover temporaries with the current sidecar by
 * record time, then file time, and renames the winner into place. It relies on the order
 * sidecar_text writes in: the version line first, the geometry section last.
 */
#include "develop/sidecar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include <sys/stat.h>

#include "base/settings_text.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace {

// The cap parse_sidecar puts on width and height: "size=5000000 10" is read as 1048576 by 10.
constexpr uint64_t SIZE_LIMIT = 1048576;

// The final component as UTF-8, invalid sequences replaced by U+FFFD.
std::string file_name_utf8(const fs::path& p) {
  // The result goes into the "file=" line, which parse_sidecar ignores, so replaced bytes cost
  // nothing on loading. sidecar_path works from the path itself and keeps the name's bytes.
  const std::string raw = p.filename().native();
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) settings_text::append_utf8(out, settings_text::next_char(raw, pos));
  return out;
}

// Unsigned decimal with an optional "+", digits only.
std::optional<uint64_t> read_plain_unsigned(std::string_view s) {
  std::string_view d = s;
  // One sign at most is dropped: "+7" reads as 7, while "", "+" and "++7" give none.
  if (!d.empty() && d[0] == '+') d.remove_prefix(1);
  if (d.empty()) return std::nullopt;
  for (char c : d)
    if (c < '0' || c > '9') return std::nullopt;
  return settings_text::read_u64(d);
}

// Proleptic Gregorian date of a day count since 1970-01-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Day zero moves to 0000-03-01, so a leap day falls at the end of the counted year. Day 0
  // becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of that year, which
  // comes out as 1970-01-01.
  z += 719468;
  // Integer division rounds toward zero, so negative counts are shifted first to get the floor.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year that began the March before.
  if (m <= 2) ++y;
}

// Days since 1970-01-01 of a proleptic Gregorian date (the inverse of the above).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Same March-based year as in civil_from_days, so January and February belong to the year
  // before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The sidecar's text when the file is a whole sidecar of its own kind: readable, UTF-8, parsed with a
// development. Links are not followed here: callers pass entries they have checked.
std::optional<ParsedSidecar> read_sidecar_file(const fs::path& file) {
  auto bytes = platform::read_regular_file(file, SIDECAR_READ_LIMIT);
  if (!bytes) return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  if (!settings_text::valid_utf8(text)) return std::nullopt;
  auto parsed = parse_sidecar(text);
  // A text with a valid first line but no "[develop]" header counts as no sidecar.
  if (!parsed || !parsed->has_develop) return std::nullopt;
  return parsed;
}

// A temporary that holds a whole sidecar: the writer puts the geometry section last, so a write cut short by a
// kill lacks it, or ends inside one of its lines.
std::optional<PhotoSidecar> whole_written_sidecar(const fs::path& file) {
  auto bytes = platform::read_regular_file(file, SIDECAR_READ_LIMIT);
  // Besides revealing a cut line, the final line feed guarantees that the search for a line's end
  // in the loop below finds one.
  if (!bytes || bytes->empty() || bytes->back() != '\n') return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  if (!settings_text::valid_utf8(text)) return std::nullopt;
  const size_t geometry = text.find("\n[geometry]\n");
  if (geometry == std::string::npos) return std::nullopt;
  // 12 is the length of the header with both its line feeds. A header with nothing after it is
  // complete: the record then simply has no geometry.
  for (size_t at = geometry + 12; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string_view line(text.data() + at, end - at);
    // Stricter than parse_sidecar, which skips a geometry line it can't parse: here such a line
    // means the write was cut short.
    if (line.substr(0, 5) != "geom=" || !GeomOp::parse(line.substr(5))) return std::nullopt;
    at = end + 1;
  }
  auto parsed = parse_sidecar(text);
  // The time must be there because settle_sidecar_temporaries dereferences it unchecked.
  if (!parsed || !parsed->has_develop || !parsed->sidecar.modified) return std::nullopt;
  return std::move(parsed->sidecar);
}

// Modification time of the entry itself, a link not followed. A failed lstat gives 0, which ranks
// as very old.
int64_t mtime_ns(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Reads the fixed-width form that sidecar_text writes: "1970-01-02T00:00:10Z" gives 86410.
std::optional<uint64_t> parse_sidecar_time(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return std::nullopt;
  // Digits only, so a sign or space inside a field makes the whole time invalid.
  const auto num = [&](size_t at, size_t len) -> std::optional<unsigned> {
    unsigned v = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(t[i] - '0');
    }
    return v;
  };
  const auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), sec = num(17, 2);
  if (!y || !mo || !d || !h || !mi || !sec || *y < 1970 || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 ||
      *mi > 59 || *sec > 59)
    return std::nullopt;
  const int64_t days = days_from_civil(*y, *mo, *d);
  // Years before 1970 were refused above, so the day count isn't negative and the cast keeps its
  // value.
  return static_cast<uint64_t>(days) * 86400 + *h * 3600u + *mi * 60u + *sec;
}

// The length is part of the result, so two photos that share their first 1 MiB but differ in size
// get different fingerprints. Empty input gives "0 cbf29ce484222325", the hash's start value.
std::string photo_fingerprint(std::span<const uint8_t> bytes, uint64_t file_length) {
  uint64_t h = 0xcbf29ce484222325ull;
  // Taking the least of the three keeps the loop inside the span even when file_length is larger
  // than what was passed.
  const size_t n = static_cast<size_t>(std::min<uint64_t>({uint64_t{bytes.size()}, file_length, uint64_t{FINGERPRINT_BYTES}}));
  for (size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::to_string(file_length) + " " + hex;
}

// The suffix is appended, not swapped for the extension, so a.dng and a.jpg in one folder keep
// separate sidecars.
fs::path sidecar_path(const fs::path& photo) {
  fs::path name = photo.filename();
  name += ".kestrava";
  return photo.parent_path() / name;
}

// The plain keys must come before "[develop]", since parse_sidecar takes what follows that header
// as development text. "[geometry]" must stay last, since whole_written_sidecar takes its complete
// lines as proof that the write finished.
std::string sidecar_text(const PhotoSidecar& s, std::string_view file_name, uint64_t unix_seconds) {
  int64_t y = 0;
  unsigned mo = 0, d = 0;
  civil_from_days(static_cast<int64_t>(unix_seconds / 86400), y, mo, d);
  const uint64_t tod = unix_seconds % 86400;
  char when[64];
  std::snprintf(when, sizeof when, "%04lld-%02u-%02uT%02u:%02u:%02uZ", static_cast<long long>(y), mo, d,
                static_cast<unsigned>(tod / 3600), static_cast<unsigned>(tod / 60 % 60), static_cast<unsigned>(tod % 60));
  std::string out;
  // Flattening keeps a line break in the name, or in the label below, from starting a line that
  // would be parsed as a key or section.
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
    // A last line without a line feed still counts.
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
    // A line starting with "[" ends the section before it, even inside the development text.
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
    // Lines before the first header arrive here, and so do those under a header other than the two
    // handled above. The first "=" splits, so "label=a=b" gives the label "a=b". A repeated key
    // overwrites the earlier value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "fingerprint") {
      s.fingerprint.assign(settings_text::trim(value));
    } else if (key == "modified") {
      s.modified = parse_sidecar_time(settings_text::trim(value));
    } else if (key == "label") {
      s.label.assign(settings_text::trim(value));
    } else if (key == "rating") {
      const auto r = read_plain_unsigned(settings_text::trim(value));
      // 6 to 255 become 5, while larger or unreadable numbers become 0: "rating=7" gives 5,
      // "rating=300" gives 0.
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
        // Pieces that aren't numbers are passed over, so "10 x 20" still yields two numbers.
        if (auto n = read_plain_unsigned(rest.substr(0, piece_end))) nums.push_back(*n);
        rest.remove_prefix(piece_end);
      }
      // With more or fewer than two numbers the size stays as it was, 0 by 0 unless an earlier
      // line set it.
      if (nums.size() == 2) {
        s.width = std::min(nums[0], SIZE_LIMIT);
        s.height = std::min(nums[1], SIZE_LIMIT);
      }
    }
  }
  // Runs on an empty body too; has_develop tells callers whether the section was there.
  s.develop = Develop::parse(body);
  return out;
}

Result<void, IoError> save_sidecar(const fs::path& photo, const PhotoSidecar& sidecar) {
  const std::string name = file_name_utf8(photo);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // The clock's time is written, not sidecar.modified. A clock set before 1970 is written as 0.
  const std::string text = sidecar_text(sidecar, name, secs < 0 ? 0 : static_cast<uint64_t>(secs));
  return write_file_atomic_io(sidecar_path(photo),
                              std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                              LinkRule::ReplaceLink);
}

std::optional<PhotoSidecar> load_sidecar_with_fingerprint(const fs::path& photo, std::string_view fingerprint) {
  // A pipe or device planted under the sidecar's name must not hold the open; nor may a huge file fill memory.
  auto parsed = read_sidecar_file(sidecar_path(photo));
  // A mismatch looks the same to the caller as a missing sidecar, so settings saved for other
  // content aren't applied to this photo.
  if (!parsed || parsed->sidecar.fingerprint != fingerprint) return std::nullopt;
  return std::move(parsed->sidecar);
}

bool settle_sidecar_temporaries(const fs::path& photo) {
  const fs::path target = sidecar_path(photo);
  const std::vector<fs::path> left = atomic_write::stale_temporaries(target);
  if (left.empty()) return false;
  // The sidecar as it stands: its record's time, then its file's, order two writes.
  std::optional<uint64_t> kept_at;
  int64_t kept_file_at = 0;
  {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      if (auto parsed = read_sidecar_file(target)) {
        // A sidecar without a time counts as written at second 0, so it loses to a temporary with
        // a later one.
        kept_at = parsed->sidecar.modified.value_or(0);
        kept_file_at = mtime_ns(target);
      }
  }
  std::optional<fs::path> best;
  uint64_t best_at = 0;
  int64_t best_file_at = 0;
  for (const fs::path& t : left) {
    const std::optional<PhotoSidecar> whole = whole_written_sidecar(t);
    if (!whole) continue;
    const uint64_t at = *whole->modified;
    const int64_t file_at = mtime_ns(t);
    // A whole temporary of the very same moment is the later write: its writer was killed after writing it,
    // before its rename, and file times advance in ticks of a few milliseconds.
    if (kept_at && (at < *kept_at || (at == *kept_at && file_at < kept_file_at))) continue;
    // Among temporaries the later record second wins, then the later file time; on a full tie the
    // first one found stays.
    if (best && (at < best_at || (at == best_at && file_at <= best_file_at))) continue;
    best = t;
    best_at = at;
    best_file_at = file_at;
  }
  bool taken = false;
  // Still a plain file of ours at the moment it moves; the rename replaces a link planted at the sidecar's
  // name, never what it points to.
  struct stat st {};
  if (best && ::lstat(best->c_str(), &st) == 0 && S_ISREG(st.st_mode))
    taken = ::rename(best->c_str(), target.c_str()) == 0;
  for (const fs::path& t : left) {
    // After the rename the winner no longer exists under its temporary name.
    if (taken && t == *best) continue;
    std::error_code ec;
    fs::remove(t, ec);
  }
  return taken;
}

int settle_sidecar_temporaries_in(const fs::path& folder) {
  constexpr std::string_view SUFFIX = ".kestrava";
  // Names are gathered before settling, so the folder isn't changed while it is being listed, and
  // a photo with several temporaries is settled once.
  std::set<std::string> photos;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.empty() || name[0] != '.') continue;
    const std::optional<std::string> target = atomic_write::temporary_target(name);
    // The target must be longer than the suffix, or the photo name left after cutting it would be
    // empty.
    if (target && target->size() > SUFFIX.size() && target->ends_with(SUFFIX))
      photos.insert(target->substr(0, target->size() - SUFFIX.size()));
  }
  int taken = 0;
  for (const std::string& photo : photos) taken += settle_sidecar_temporaries(folder / photo) ? 1 : 0;
  return taken;
}

std::optional<PhotoSidecar> load_matching_sidecar(const fs::path& photo, std::span<const uint8_t> bytes) {
  // The length in the fingerprint is that of the span, so bytes must be the whole photo; a leading
  // part would not match.
  return load_sidecar_with_fingerprint(photo, photo_fingerprint(bytes));
}
