#pragma once
// Peak resident size of work done in a child process, so that nothing the benchmark process already holds counts:
// the child marks its size once its inputs are ready, does the work, and its peak comes back through wait4, less
// the marked size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace bench_memory {

inline uint64_t rss_kib_now() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Runs work(mark) in a forked child: the work calls mark() when its inputs are made and returns whether it
// succeeded. The child's peak in bytes beyond the marked size; none when the child could not run or failed.
template <class F>
std::optional<double> child_peak_bytes(F&& work) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    uint64_t before = 0;
    const bool ok = work([&] { before = rss_kib_now(); });
    const ssize_t wrote = write(fds[1], &before, sizeof before);
    _exit(ok && wrote == sizeof before ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::nullopt;
  }
  uint64_t before = 0;
  const ssize_t got = read(fds[0], &before, sizeof before);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (got != sizeof before || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return double(uint64_t(usage.ru_maxrss) - before) * 1024.0;
}

}  // namespace bench_memory
