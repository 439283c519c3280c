#pragma once
// Tests that need a second process: this test binary started again to run one of its disabled child tests, with
// a folder of its own named by KESTRAVA_CHILD_DIR; the parent waits for the child's state, kills it as a crash
// would, and starts the program again in this process over what the child left.
#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"

extern char** environ;

// The child's folder; empty when this run is not a child.
inline std::filesystem::path child_dir() {
  const char* d = std::getenv("KESTRAVA_CHILD_DIR");
  return d ? std::filesystem::path(d) : std::filesystem::path();
}

// Starts the child test `suite_and_name` ("Suite.DISABLED_Name") with its folder `dir`; its process id, or -1.
inline pid_t spawn_child(const std::string& suite_and_name, const std::filesystem::path& dir) {
  const std::string filter = "--gtest_filter=" + suite_and_name;
  const char* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("KESTRAVA_CHILD_DIR=" + dir.string());
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(argv), envp.data()) != 0)
    return -1;
  return pid;
}

// Waits until the condition holds (true), or the child ends or the limit passes (false).
inline bool wait_while_alive(pid_t pid, const std::function<bool()>& cond,
                             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return false;
}

// Ends the child as a crash would; whether it was still running then.
inline bool kill_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The program started in this process with the settings and log folders in `dir` (a child's, or the one a
// child is about to get), the recovery prompt as the start leaves it unless told. A child keeps it on the heap,
// never torn down: the process ends by the kill.
struct StartIn {
  explicit StartIn(const std::filesystem::path& dir, TestAppOptions o = {.recovery_prompt = true}) {
    env.set("APPDATA", (dir / "roaming").string());
    env.set("LOCALAPPDATA", (dir / "local").string());
    ctx = create_test_context();
    app = make_test_app(w, std::move(o));
  }
  ~StartIn() {
    app.reset();
    ImGui::DestroyContext(ctx);
  }
  StartIn(const StartIn&) = delete;
  StartIn& operator=(const StartIn&) = delete;
  EnvGuard env;
  ImGuiContext* ctx = nullptr;
  FakeWindow w;
  std::unique_ptr<App> app;
};
