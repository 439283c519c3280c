/*
 * Uses a file lock as a sign of life: one side creates and keeps the locked file, the other tries
 * the lock to learn whether the holder still runs. process_runs answers the same question from a
 * process id.
 */
#include "platform/marker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace platform {

HeldFile& HeldFile::operator=(HeldFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<HeldFile> create_held_file(const std::filesystem::path& path) {
  // The lock belongs to the open file description. O_CLOEXEC keeps a started program from
  // inheriting the descriptor and holding the lock after this process ends.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return HeldFile(fd);
}

HeldState probe_held_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return HeldState::Missing;
  HeldState s = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? HeldState::Free : HeldState::InUse;
  ::close(fd);
  return s;
}

bool process_runs(pid_t pid) {
  if (pid <= 0) return false;
  // Signal 0 only tests for existence; EPERM means the process exists under another user.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // Its state is the first field after the name in parentheses, which may itself hold ')'.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return true;
  const std::string_view text(buf, static_cast<size_t>(n));
  const size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size()) return true;
  // In "42 (a) b) S 1" the last ')' is followed by a space, then the state 'S'.
  const char state = text[close + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace platform
