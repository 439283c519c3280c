#pragma once
// Profiling is switched on by the environment and read once per process, so a test that needs it runs its body
// again in a child process of this test binary with EDITOR_PROFILE set. The body is a DISABLED_ test that skips
// unless it is that child.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

inline bool in_profiled_child() { return std::getenv("KESTRAVA_PROFILED_CHILD") != nullptr; }

// Runs the test `name` ("Suite.DISABLED_Body") in a child with profiling on; fails, showing the child's output,
// unless the child ran it and it passed.
inline void run_profiled_child(const std::string& name) {
  TempDir dir;
  const std::string out = (dir / "child.txt").string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("EDITOR_PROFILE=1");
  env_text.push_back("KESTRAVA_PROFILED_CHILD=1");
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string filter = "--gtest_filter=" + name;
  const char* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, "/proc/self/exe", &files, nullptr, const_cast<char* const*>(argv), envp.data());
  posix_spawn_file_actions_destroy(&files);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string text = read_text(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("[       OK ] " + name), std::string::npos) << text;
  EXPECT_EQ(text.find("[  SKIPPED ]"), std::string::npos) << text;
}
