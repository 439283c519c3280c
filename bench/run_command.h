#pragma once
// A reference tool run as its own process from the benchmarks: whether it started and exited with 0; or the same
// with what the run took, measured on the child alone: wall clock, processor time and peak resident size through
// wait4.
// The peak needs care: Linux counts into a child's peak the size of the process it was started from (exec keeps
// the larger of the two), so a child started by a benchmark holding gigabytes would report those. The measured
// runs are therefore started by a launcher, a small process forked off the benchmark before it holds anything
// (call launcher() early: at static initialisation, or first in main), which starts each child and reports its
// wait4 figures back over a pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace bench_command {

inline bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Measured {
  bool ok = false;  // started and exited with 0
  double seconds = 0, cpu_seconds = 0, peak_bytes = 0;
  // The part of cpu_seconds spent in the system: mostly the page faults of fresh memory.
  double system_seconds = 0;
};

namespace detail {

inline bool write_all(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = write(fd, c, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= size_t(w);
  }
  return true;
}
inline bool read_all(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = read(fd, c, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    c += r;
    n -= size_t(r);
  }
  return true;
}
inline bool send_strings(int fd, const std::vector<std::string>& v) {
  const uint64_t n = v.size();
  if (!write_all(fd, &n, sizeof n)) return false;
  for (const std::string& s : v) {
    const uint64_t len = s.size();
    if (!write_all(fd, &len, sizeof len) || !write_all(fd, s.data(), len)) return false;
  }
  return true;
}
inline bool receive_strings(int fd, std::vector<std::string>& v) {
  uint64_t n = 0;
  if (!read_all(fd, &n, sizeof n)) return false;
  v.assign(n, {});
  for (std::string& s : v) {
    uint64_t len = 0;
    if (!read_all(fd, &len, sizeof len)) return false;
    s.resize(len);
    if (!read_all(fd, s.data(), len)) return false;
  }
  return true;
}

// One child: args[0] looked up on the PATH, the whole environment given, its output to `log` or nowhere.
inline Measured start_and_wait(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               const std::string& log) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.empty() ? "/dev/null" : log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  Measured m;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return m;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  m.system_seconds = double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
  m.peak_bytes = double(usage.ru_maxrss) * 1024.0;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

}  // namespace detail

class Launcher {
 public:
  Launcher() {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0) return;
    if (pipe2(from, O_CLOEXEC) != 0) {
      close(to[0]), close(to[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(to[1]);
      close(from[0]);
      std::vector<std::string> args, env, log;
      while (detail::receive_strings(to[0], args) && detail::receive_strings(to[0], env) &&
             detail::receive_strings(to[0], log)) {
        const Measured m = detail::start_and_wait(args, env, log.empty() ? std::string() : log[0]);
        if (!detail::write_all(from[1], &m, sizeof m)) break;
      }
      _exit(0);
    }
    close(to[0]);
    close(from[1]);
    if (pid_ < 0) {
      close(to[1]), close(from[0]);
      return;
    }
    to_ = to[1];
    from_ = from[0];
  }
  ~Launcher() {
    if (pid_ <= 0) return;
    close(to_);
    close(from_);
    waitpid(pid_, nullptr, 0);
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // `env` holds "NAME=value" entries that replace or add to this process's environment. What the child prints
  // goes to `log` (truncated first), or nowhere when it is empty.
  Measured run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               const std::string& log = {}) {
    const auto name_of = [](const std::string& v) { return v.substr(0, v.find('=')); };
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      bool replaced = false;
      for (const std::string& o : env) replaced = replaced || name_of(o) == name_of(v);
      if (!replaced) vars.push_back(v);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    Measured m;
    if (pid_ <= 0 || !detail::send_strings(to_, args) || !detail::send_strings(to_, vars) ||
        !detail::send_strings(to_, log.empty() ? std::vector<std::string>{} : std::vector<std::string>{log}) ||
        !detail::read_all(from_, &m, sizeof m))
      return {};
    return m;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// The launcher, forked at the first call: make that call while the benchmark is still small.
inline Launcher& launcher() {
  static Launcher l;
  return l;
}

}  // namespace bench_command
