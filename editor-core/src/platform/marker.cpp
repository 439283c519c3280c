#include "platform/marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

}  // namespace platform
