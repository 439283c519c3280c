#pragma once
// The id of a process that has already ended: what a killed writer leaves in its temporary file's name.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline pid_t ended_process_id() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}
