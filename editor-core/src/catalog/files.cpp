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
  size_t pos = 0;
  while (pos < raw.size()) settings_text::append_utf8(out, settings_text::next_char(raw, pos));
  return out;
}

std::string file_name_text(const fs::path& path) { return path_text_lossy(path.filename()); }

bool path_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file for reading: the non-blocking open keeps a FIFO from waiting for a writer, and the
// type test on the open descriptor refuses FIFOs, devices and folders before a byte is read.
Result<void> open_regular(const fs::path& path, Fd& out, struct stat& st) {
  out.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (out.fd < 0) return fail(file_error_from_io(errno, false));
  if (::fstat(out.fd, &st) != 0) return fail(file_error_from_io(errno, false));
  if (!S_ISREG(st.st_mode))
    return fail(FileError{"not a regular file: " + path_text_lossy(path), FileErrorKind::Unsupported});
  int flags = ::fcntl(out.fd, F_GETFL);
  if (flags >= 0) ::fcntl(out.fd, F_SETFL, flags & ~O_NONBLOCK);
  return {};
}

Result<size_t> read_up_to(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(file_error_from_io(errno, false));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

Result<std::string> hash_open_file(int fd, uint64_t length) {
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(length, FINGERPRINT_BYTES)));
  auto got = read_up_to(fd, buf.data(), buf.size());
  if (!got) return fail(std::move(got.error()));
  buf.resize(*got);
  return photo_fingerprint(buf, length);
}

}  // namespace

Result<std::string> file_fingerprint(const fs::path& path) {
  Fd fd;
  struct stat st;
  if (auto r = open_regular(path, fd, st); !r) return fail(std::move(r.error()));
  return hash_open_file(fd.fd, static_cast<uint64_t>(st.st_size));
}

Result<std::string> file_fingerprint_with_length(const fs::path& path, uint64_t length) {
  Fd fd;
  struct stat st;
  if (auto r = open_regular(path, fd, st); !r) return fail(std::move(r.error()));
  return hash_open_file(fd.fd, length);
}

Result<std::vector<uint8_t>> read_regular_file(const fs::path& path, uint64_t limit) {
  Fd fd;
  struct stat st;
  if (auto r = open_regular(path, fd, st); !r) return fail(std::move(r.error()));
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > limit) return fail(FileError{"file too large: " + path_text_lossy(path), FileErrorKind::TooLarge});
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  auto got = read_up_to(fd.fd, buf.data(), buf.size());
  if (!got) return fail(std::move(got.error()));
  buf.resize(*got);
  return buf;
}

std::optional<std::string> read_sidecar_text(const fs::path& photo) {
  auto bytes = read_regular_file(sidecar_path(photo), 1u << 20);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

int64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<int64_t>(s.count());
}

}  // namespace catalog
