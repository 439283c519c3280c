#include "shell/job_thread.h"

#include <exception>

#include "shell/logfile.h"
#include "platform/threads.h"

bool spawn_named_job_thread(const std::string& name, std::function<void()> job, size_t stack_bytes) {
  Result<void, std::string> started = try_spawn_named_job_thread(name, std::move(job), stack_bytes);
  if (!started) logfile::log("could not start thread " + name + ": " + started.error());
  return started.ok();
}

Result<void, std::string> try_spawn_named_job_thread(const std::string& name, std::function<void()> job,
                                                     size_t stack_bytes) {
  try {
    platform::NamedThread(name, std::move(job), stack_bytes).detach();
    return {};
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}
