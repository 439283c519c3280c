/*
 * Holds string pairs in a sorted map and mirrors them to one text file. Opening reads the whole
 * file and parses it into the map; get and set then work in memory, and flush writes the map back
 * if a set changed something. Two flags steer the writing: one says the map differs from the file,
 * the other forbids replacing a file whose content could not be taken in. The encoder and the
 * parser must change together, since an escape unknown to the parser makes the whole file
 * unreadable at the next start.
 */
#include "shell/storage.h"

#include "shell/logfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_write.h"

namespace fs = std::filesystem;

namespace {
void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          out.push_back(hex[(c >> 4) & 0xF]);
          out.push_back(hex[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// A cursor over the text that moves only forward. A failed eat has still skipped the blanks before
// the mismatch, which is harmless because blanks between tokens mean nothing.
struct Reader {
  std::string_view s;
  size_t i = 0;
  void skip_ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  bool eat(char c) {
    skip_ws();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Returns the unescaped text and leaves the cursor after the closing quote. A missing quote, an
  // unknown escape or the end of the text inside the string gives absent, with the cursor left
  // wherever it stopped.
  std::optional<std::string> quoted() {
    if (!eat('"')) return std::nullopt;
    std::string out;
    while (i < s.size()) {
      char c = s[i++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i >= s.size()) return std::nullopt;
      char e = s[i++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (i >= s.size() || s[i] != '{') return std::nullopt;
          size_t end = s.find('}', i);
          if (end == std::string_view::npos || end - i > 7 || end == i + 1) return std::nullopt;
          unsigned long cp = 0;
          for (size_t k = i + 1; k < end; ++k) {
            char h = s[k];
            int v = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (v < 0) return std::nullopt;
            cp = cp * 16 + static_cast<unsigned long>(v);
          }
          i = end + 1;
          // Writes the code point as one to four UTF-8 bytes. For example 0xE9 is below 0x800 and
          // gives 0xC3 0xA9.
          if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
          } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else if (cp < 0x110000) {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else {
            return std::nullopt;
          }
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }
};
}  // namespace

std::string Storage::encode(const std::map<std::string, std::string, std::less<>>& entries) {
  std::string out = "{\n";
  for (const auto& [k, v] : entries) {
    out += "    ";
    append_quoted(out, k);
    out += ": ";
    append_quoted(out, v);
    out += ",\n";
  }
  out += "}\n";
  return out;
}

// Accepts a comma after the last pair, which encode always writes, and also its absence. A key
// that appears twice keeps its later value.
std::optional<std::map<std::string, std::string, std::less<>>> Storage::decode(std::string_view text) {
  Reader r{text};
  std::map<std::string, std::string, std::less<>> out;
  if (!r.eat('{')) return std::nullopt;
  while (true) {
    if (r.eat('}')) break;
    auto k = r.quoted();
    if (!k || !r.eat(':')) return std::nullopt;
    auto v = r.quoted();
    if (!v) return std::nullopt;
    out[std::move(*k)] = std::move(*v);
    if (r.eat(',')) continue;
    if (r.eat('}')) break;
    return std::nullopt;
  }
  r.skip_ws();
  // Anything but blanks after the closing brace makes the whole text unreadable.
  if (r.i != text.size()) return std::nullopt;
  return out;
}

namespace {

// Moves an unreadable file aside under the first free name: "<name>.unreadable", then ".unreadable.2", ...
std::optional<fs::path> move_aside(const fs::path& file) {
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = file;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable." + std::to_string(n);
    // Never over an earlier copy, even when another instance moves one at the same moment.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    // Only a taken name is worth another number; any other error would come back for each of them.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Storage Storage::open(std::optional<fs::path> file) {
  Storage s;
  s.file_ = std::move(file);
  if (!s.file_) return s;
  if (int n = atomic_write::remove_stale_temporaries(*s.file_); n > 0)
    logfile::log("storage: removed " + std::to_string(n) + " temporary files left by earlier runs");
  int fd = ::open(s.file_->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is the normal first start: the store stays bound to the path and the first
    // flush that has changes creates it.
    if (errno == ENOENT) return s;
    // Present but unreadable: not a missing file, so the auto-save must not replace it with defaults.
    s.keep_file_ = true;
    logfile::log("storage unreadable (" + file_error_from_io(errno, false).message + "), kept as it is: " +
                 s.file_->string());
    return s;
  }
  std::string text;
  char buf[65536];
  bool ok = true;
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A folder, for instance, can be opened for reading and fails only here. What was read before
    // the error is dropped, so half a file is never parsed.
    if (n < 0) {
      ok = false;
      s.keep_file_ = true;
      logfile::log("storage unreadable (" + file_error_from_io(errno, false).message + "), kept as it is: " +
                   s.file_->string());
      break;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) return s;
  // An empty file does not parse either, but holds nothing to keep: neither branch runs and a
  // later flush may replace it. The entries are assigned directly, not through set, so a store
  // just read does not count as changed.
  if (auto e = decode(text)) {
    s.entries_ = std::move(*e);
  } else if (!text.empty()) {
    // The next save would replace it with an empty store: keep the user's file for a look or a repair.
    if (auto aside = move_aside(*s.file_)) {
      logfile::log("storage unreadable, kept as " + aside->string());
    } else {
      s.keep_file_ = true;
      logfile::log("storage unreadable and could not be moved aside, kept as it is: " + s.file_->string());
    }
  }
  return s;
}

std::optional<std::string> Storage::get(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void Storage::set(std::string key, std::string value) {
  auto it = entries_.find(key);
  // Setting an equal value leaves the store clean, so repeated saves of the same state cause no
  // write.
  if (it != entries_.end() && it->second == value) return;
  entries_[std::move(key)] = std::move(value);
  dirty_ = true;
}

Result<void> Storage::flush() {
  // Comes before the check for a kept file, so the flush reports an error only when there are
  // changes it cannot write.
  if (!dirty_ || !file_) return {};
  if (keep_file_)
    return fail(FileError{"the file could not be read at start and is kept as it is", FileErrorKind::PermissionDenied});
  std::error_code ec;
  // The error code is not looked at here: without the folder the write below fails and reports it.
  if (file_->has_parent_path()) fs::create_directories(file_->parent_path(), ec);
  if (auto r = write_file_atomic(*file_, std::string_view(encode(entries_))); !r) return r;
  // Cleared only after a successful write, so a failed flush is tried again by the next one.
  dirty_ = false;
  return {};
}
