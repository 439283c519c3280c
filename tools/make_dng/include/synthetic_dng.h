#pragma once
// Runs the synthetic DNG writer (tools/make_dng) from a test or benchmark. The target gets this header and the
// writer's path, KESTRAVA_MAKE_DNG, from kestrava_uses_make_dng. The writer is started without a shell, so no
// path needs quoting.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace synthetic_dng {

// Writes a DNG of the synthetic scene to `out`. `args` are the writer's options and size separated by spaces,
// e.g. "--iso 100 600 400". Returns its exit status (-1 when it could not start or was killed); what it printed,
// errors included, goes to `output` when one is given.
inline int write(const std::string& args, const std::filesystem::path& out, std::string* output = nullptr) {
  std::vector<std::string> words{KESTRAVA_MAKE_DNG};
  std::istringstream in(args);
  for (std::string w; in >> w;) words.push_back(w);
  words.push_back(out.string());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string printed;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) printed.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  close(pipe_fds[0]);
  if (output) *output = started == 0 ? printed : "cannot start " + words[0];
  if (started != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace synthetic_dng
