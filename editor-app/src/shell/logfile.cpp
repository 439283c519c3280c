#include "shell/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/folders.h"

namespace fs = std::filesystem;

namespace logfile {

namespace {
// The log file slot: one descriptor opened for appending, guarded by one lock so that lines never interleave.
struct LogFileSlot {
  std::mutex lock;
  int fd = -1;
};

LogFileSlot& LOG_FILE() {
  // Never destroyed: threads may log while the process ends.
  static LogFileSlot* slot = new LogFileSlot;
  return *slot;
}

int64_t unix_seconds_now() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec);
}

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}
}  // namespace

std::string file_line(int64_t unix_seconds, std::string_view message) {
  std::string line;
  line.reserve(message.size() + 24);
  line.push_back('[');
  line.append(std::to_string(unix_seconds < 0 ? 0 : unix_seconds));
  line.append("] ");
  line.append(message);
  line.push_back('\n');
  return line;
}

void log(std::string_view message) {
  try {
    std::string err(message);
    err.push_back('\n');
    write_all(STDERR_FILENO, err.data(), err.size());
    std::string line = file_line(unix_seconds_now(), message);
    LogFileSlot& slot = LOG_FILE();
    std::lock_guard<std::mutex> guard(slot.lock);
    if (slot.fd >= 0) write_all(slot.fd, line.data(), line.size());
  } catch (...) {
  }
}

std::optional<fs::path> log_folder() {
  auto base = platform::local_data_folder();
  if (!base) return std::nullopt;
  return *base / "Kestrava" / "Logs";
}

bool open_log_file(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path file = folder / "editor.log";
  auto size = fs::file_size(file, ec);
  if (!ec && size > ROTATE_BYTES) fs::rename(file, folder / "editor.log.1", ec);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A run that was killed mid-line left a partial last line: the next line starts on a line of its own.
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    write_all(fd, "\n", 1);
  LogFileSlot& slot = LOG_FILE();
  std::lock_guard<std::mutex> guard(slot.lock);
  if (slot.fd >= 0) ::close(slot.fd);
  slot.fd = fd;
  return true;
}

}  // namespace logfile

std::optional<fs::path> app_folder() {
  auto base = platform::roaming_data_folder();
  if (!base) return std::nullopt;
  return *base / "Kestrava";
}

std::optional<fs::path> catalog_file() {
  auto folder = app_folder();
  if (!folder) return std::nullopt;
  return *folder / "catalog" / "catalog.sqlite";
}

void migrate_folder(const fs::path& old_path, const fs::path& new_path) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(new_path, ec))) return;
  if (new_path.has_parent_path()) fs::create_directories(new_path.parent_path(), ec);
  fs::rename(old_path, new_path, ec);
}
