#include "shell/job_thread.h"

#include <exception>

#include "shell/logfile.h"
#include "platform/threads.h"

bool spawn_named_job_thread(const std::string& name, std::function<void()> job, size_t stack_bytes) {
  try {
    platform::NamedThread(name, std::move(job), stack_bytes).detach();
    return true;
  } catch (const std::exception& e) {
    logfile::log("could not start thread " + name + ": " + e.what());
  }
  return false;
}
