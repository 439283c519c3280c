#pragma once
// A file held open and exclusively locked for the life of the process: other processes can delete it but can
// tell that its owner still runs, because they cannot take the lock.
#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace platform {

class HeldFile {
 public:
  HeldFile() = default;
  explicit HeldFile(int fd) : fd_(fd) {}
  HeldFile(HeldFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  HeldFile& operator=(HeldFile&& o) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Creates or truncates the file and takes an exclusive lock on it; absent when the file cannot be opened or
// another process holds the lock.
std::optional<HeldFile> create_held_file(const std::filesystem::path& path);

enum class HeldState { Missing, InUse, Free };
// Whether another process holds the file: InUse when its lock cannot be taken, Free when it can (the probe
// lock is released at once), Missing when the file cannot be opened.
HeldState probe_held_file(const std::filesystem::path& path);

// Whether a process with this id still runs: it exists (also under another user) and has not ended. One that
// ended but that its parent has not yet waited for (a zombie) runs no more: its files are closed and it writes
// nothing. When that cannot be told, it counts as running.
bool process_runs(pid_t pid);

}  // namespace platform
