#include "platform/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/marker.h"

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> g_counter{0};

// The name as UTF-8 with invalid sequences replaced by U+FFFD.
std::string utf8_name(const fs::path& p) {
  const std::string raw = p.filename().native();
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const auto b = static_cast<unsigned char>(raw[i]);
    size_t len = 0;
    uint32_t min = 0;
    if (b < 0x80) len = 1;
    else if (b >= 0xC2 && b <= 0xDF) len = 2, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, min = 0x10000;
    bool ok = len > 0 && i + len <= raw.size();
    uint32_t cp = len == 1 ? b : (len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07);
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(raw[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(raw, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

FileError error_text(std::string message, FileErrorKind kind) { return FileError{std::move(message), kind}; }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

void sync_folder(const fs::path& folder) {
  const fs::path f = folder.empty() ? fs::path(".") : folder;
  int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename is done; a folder that cannot be flushed (some network file systems) still holds the new file.
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

FileError file_error_from_io(int e, bool writing) {
  std::string message = std::strerror(e);
  message += " (os error " + std::to_string(e) + ")";
  FileErrorKind kind = writing ? FileErrorKind::WriteFailed : FileErrorKind::ReadFailed;
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: kind = FileErrorKind::NotFound; break;
    case EACCES:
    case EPERM:
    case EROFS: kind = FileErrorKind::PermissionDenied; break;
    case ENOSPC:
    case EDQUOT: kind = FileErrorKind::DiskFull; break;
    case EFBIG:
    case ENOMEM: kind = FileErrorKind::TooLarge; break;
    default: break;
  }
  return error_text(std::move(message), kind);
}

FileError file_error_from_io(const std::error_code& ec, bool writing) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return file_error_from_io(ec.value(), writing);
  return error_text(ec.message(), writing ? FileErrorKind::WriteFailed : FileErrorKind::ReadFailed);
}

fs::path resolve_symlink_target(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (!ec) return canonical;
  fs::path stored = fs::read_symlink(path, ec);
  if (ec) return path;
  if (stored.is_absolute()) return stored;
  if (!path.has_parent_path()) return stored;
  return path.parent_path() / stored;
}

namespace atomic_write {

namespace {

// The target name as temporary names carry it: cut to at most 200 bytes on a character boundary.
std::string_view cut_name(std::string_view target_name) {
  size_t cut = target_name.size();
  if (cut > 200) {
    cut = 200;
    // Step back over continuation bytes so the cut ends on a character boundary.
    while (cut > 0 && (static_cast<unsigned char>(target_name[cut]) & 0xC0) == 0x80) --cut;
  }
  return target_name.substr(0, cut);
}

// A decimal number as the writer prints one: digits only, no sign, no leading zero (0 itself aside).
bool plain_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The parts of a temporary name "." + target + "." + pid + "-" + counter + ".tmp", read from its end.
struct TemporaryParts {
  std::string_view target;
  pid_t pid = 0;
};
std::optional<TemporaryParts> parse_temporary(std::string_view name) {
  if (name.size() < 9 || name[0] != '.' || !name.ends_with(".tmp")) return std::nullopt;
  const std::string_view body = name.substr(1, name.size() - 5);  // target.pid-counter
  const size_t dash = body.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view counter = body.substr(dash + 1);
  const size_t dot = body.rfind('.', dash);
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view pid = body.substr(dot + 1, dash - dot - 1);
  // Only what the writer makes: a process id of at most 9 digits and a counter of at most 20, each without a
  // leading zero; a name with anything else there is somebody else's file and is never deleted.
  if (!plain_number(counter) || counter.size() > 20 || !plain_number(pid) || pid.size() > 9) return std::nullopt;
  return TemporaryParts{body.substr(0, dot), static_cast<pid_t>(std::stol(std::string(pid)))};
}

// A regular file whose writer is neither this process nor one that still runs (it may be between creating
// and renaming its temporary file).
bool writer_gone(const fs::path& entry, pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  if (platform::process_runs(pid)) return false;
  struct stat st {};
  return ::lstat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string temporary_name(std::string_view target_name, uint64_t pid, uint64_t counter) {
  std::string name = ".";
  name.append(cut_name(target_name));
  name += "." + std::to_string(pid) + "-" + std::to_string(counter) + ".tmp";
  return name;
}

uint64_t take_counter() { return g_counter.fetch_add(1, std::memory_order_seq_cst); }

std::vector<fs::path> stale_temporaries(const fs::path& target) {
  // Writers name the temporary after the name as UTF-8 or as its raw bytes; both are ours.
  const std::string raw = target.filename().native();
  const std::string utf8 = utf8_name(target);
  const std::string_view names[2] = {cut_name(raw), cut_name(utf8)};
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    const auto parts = parse_temporary(name);
    if (!parts || (parts->target != names[0] && parts->target != names[1])) continue;
    if (writer_gone(it->path(), parts->pid)) out.push_back(folder / it->path().filename());
  }
  return out;
}

int remove_stale_temporaries(const fs::path& target) {
  int removed = 0;
  for (const fs::path& p : stale_temporaries(target)) {
    std::error_code rm;
    if (fs::remove(p, rm)) ++removed;
  }
  return removed;
}

std::optional<std::string> temporary_target(std::string_view name) {
  const auto parts = parse_temporary(name);
  if (!parts) return std::nullopt;
  return std::string(parts->target);
}

bool remove_if_stale_temporary(const fs::path& entry) {
  const auto parts = parse_temporary(entry.filename().native());
  if (!parts || !writer_gone(entry, parts->pid)) return false;
  std::error_code rm;
  return fs::remove(entry, rm);
}

}  // namespace atomic_write

Result<void> write_file_atomic(const fs::path& path, std::span<const uint8_t> bytes, LinkRule links) {
  return write_file_atomic_streamed(path, [&](const ByteSink& sink) { return sink(bytes); }, links);
}

Result<void> write_file_atomic_streamed(const fs::path& path, const std::function<Result<void>(const ByteSink&)>& fill,
                                        LinkRule links) {
  const fs::path target = links == LinkRule::Follow ? resolve_symlink_target(path) : path;
  const std::string name = utf8_name(target);
  const fs::path folder = target.parent_path();
  // Temporaries of this target that a killed writer left behind go before this one is made.
  atomic_write::remove_stale_temporaries(target);

  // The old file's permission bits, following links; a new file keeps the defaults of a created file.
  struct stat old {};
  bool have_old = false;
  if (links == LinkRule::Follow) {
    have_old = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  } else {
    have_old = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  }

  Fd file;
  fs::path tmp;
  for (int attempt = 0;; ++attempt) {
    tmp = folder / atomic_write::temporary_name(name, static_cast<uint64_t>(::getpid()), atomic_write::take_counter());
    file.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd >= 0) break;
    const int e = errno;
    if (e == EEXIST && attempt < 100) continue;
    return fail(file_error_from_io(e, true));
  }

  auto undo = [&](FileError err) -> Result<void> {
    if (file.fd >= 0) ::close(file.release());
    ::unlink(tmp.c_str());
    return fail(std::move(err));
  };

  // A large file's pages go to the disk as they are written (asked, not waited for), so that the fsync before
  // the rename waits for the last few megabytes rather than the whole file.
  constexpr off_t WRITE_BACK_STEP = off_t{8} << 20;
  off_t written = 0, sent = 0;
  const ByteSink sink = [&](std::span<const uint8_t> bytes) -> Result<void> {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t w = ::write(file.fd, bytes.data() + done, bytes.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(file_error_from_io(errno, true));
      }
      if (w == 0) return fail(FileError{"failed to write whole buffer", FileErrorKind::WriteFailed});
      done += static_cast<size_t>(w);
    }
    written += static_cast<off_t>(bytes.size());
    if (written - sent >= WRITE_BACK_STEP) {
      (void)::sync_file_range(file.fd, sent, written - sent, SYNC_FILE_RANGE_WRITE);
      sent = written;
    }
    return {};
  };
  if (auto r = fill(sink); !r) return undo(std::move(r).error());
  if (have_old && ::fchmod(file.fd, old.st_mode & 07777) != 0) return undo(file_error_from_io(errno, true));
  if (::fsync(file.fd) != 0) return undo(file_error_from_io(errno, true));
  if (::close(file.release()) != 0) return undo(file_error_from_io(errno, true));
  // A read-only file is never replaced, whoever runs the program (a rename would pass over it on this system).
  if (have_old && (old.st_mode & 0222) == 0) return undo(file_error_from_io(EACCES, true));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return undo(file_error_from_io(errno, true));
  sync_folder(folder);
  return {};
}

Result<void> publish_new_file(const fs::path& path, std::span<const uint8_t> bytes) {
  // One temporary beside the target, named as every other write names its own, so that the stale-temporary
  // sweeps know it for ours when a kill leaves it behind.
  const fs::path folder = path.parent_path();
  Fd file;
  fs::path tmp;
  for (int attempt = 0;; ++attempt) {
    tmp = folder / atomic_write::temporary_name(utf8_name(path), static_cast<uint64_t>(::getpid()),
                                                atomic_write::take_counter());
    file.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd >= 0) break;
    const int e = errno;
    if (e == EEXIST && attempt < 100) continue;
    return fail(file_error_from_io(e, true));
  }
  auto undo = [&](int e) -> Result<void> {
    if (file.fd >= 0) ::close(file.release());
    ::unlink(tmp.c_str());
    return fail(file_error_from_io(e, true));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return undo(w < 0 ? errno : EIO);
    done += static_cast<size_t>(w);
  }
  if (::fsync(file.fd) != 0) return undo(errno);
  if (::close(file.release()) != 0) return undo(errno);
  int rc = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link refuses an existing name just as well.
    rc = ::link(tmp.c_str(), path.c_str());
    if (rc == 0) ::unlink(tmp.c_str());
  }
  if (rc != 0) return undo(errno);
  sync_folder(folder);
  return {};
}

bool is_exists_error(const FileError& e) { return e.message.find("(os error " + std::to_string(EEXIST) + ")") != std::string::npos; }

Result<void, IoError> write_file_atomic_io(const fs::path& path, std::span<const uint8_t> bytes, LinkRule links) {
  auto r = write_file_atomic(path, bytes, links);
  if (!r) return fail(IoError{std::move(r).error().message});
  return {};
}
