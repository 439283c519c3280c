/*
 * Turns paths into catalog text, fingerprints photo files and makes small bounded reads. Both
 * fingerprint functions open the file as a regular file and share hash_head, which hashes only its
 * start; they differ in whether the length comes from the opened file or from the caller. No state
 * is kept between calls, and failures come back as values.
 */
#include "catalog/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/settings_text.h"
#include "develop/sidecar.h"
#include "platform/atomic_write.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace catalog {

std::optional<std::string> path_text(const fs::path& path) {
  const std::string& raw = path.native();
  if (!settings_text::valid_utf8(raw)) return std::nullopt;
  return raw;
}

std::string path_text_lossy(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  // next_char moves pos past what it decoded, and that alone ends the loop.
  size_t pos = 0;
  while (pos < raw.size()) settings_text::append_utf8(out, settings_text::next_char(raw, pos));
  return out;
}

std::string file_name_text(const fs::path& path) { return path_text_lossy(path.filename()); }

bool path_exists(const fs::path& path) {
  struct stat st;
  // stat follows links, so a dangling link counts as missing.
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Reads no more than FINGERPRINT_BYTES however large the file is, yet puts the full length in the
// text, so files that share a beginning but differ in size get different fingerprints.
Result<std::string> hash_head(const platform::RegularFile& file, uint64_t length) {
  auto head = file.read_at(0, std::min<uint64_t>(length, FINGERPRINT_BYTES));
  if (!head) return fail(std::move(head).error());
  return photo_fingerprint(*head, length);
}

}  // namespace

Result<std::string> file_fingerprint(const fs::path& path) {
  auto file = platform::RegularFile::open(path);
  if (!file) return fail(std::move(file).error());
  return hash_head(*file, file->length());
}

Result<std::string> file_fingerprint_with_length(const fs::path& path, uint64_t length) {
  auto file = platform::RegularFile::open(path);
  if (!file) return fail(std::move(file).error());
  return hash_head(*file, length);
}

Result<std::vector<uint8_t>> read_regular_file(const fs::path& path, uint64_t limit) {
  return platform::read_regular_file(path, limit);
}

std::optional<std::string> read_sidecar_text(const fs::path& photo) {
  // The limit is 1048576 bytes; a missing sidecar and one that is too large look the same to the
  // caller.
  auto bytes = read_regular_file(sidecar_path(photo), 1u << 20);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

int64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<int64_t>(s.count());
}

}  // namespace catalog
