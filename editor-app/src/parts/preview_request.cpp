/*
 * Starts a worker thread through the caller's spawner, or the program's own when none is given,
 * and reduces both ways of failing to one reason text, logged for the first failure of a run only.
 */
#include "parts/preview_request.h"

#include "shell/job_thread.h"
#include "shell/logfile.h"

namespace preview {

bool start_thread(const std::string& name, std::function<void()> body, const ThreadSpawner& spawn,
                  bool& failure_logged) {
  std::optional<std::string> why;
  if (spawn) {
    if (!spawn(name, std::move(body))) why = "the thread was refused";
  } else if (Result<void, std::string> started = try_spawn_named_job_thread(name, std::move(body)); !started) {
    why = started.error();
  }
  if (!why) {
    failure_logged = false;
    return true;
  }
  if (!failure_logged) logfile::log("could not start thread " + name + ": " + *why);
  failure_logged = true;
  return false;
}

}  // namespace preview
