/*
 * Launches a worker body under a name and tells the caller by its return value whether the thread
 * started.
 */
#include "features/scan/workers/worker_thread.h"

#include <optional>

#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "shell/job_thread.h"
#include "shell/logfile.h"

namespace scanui {

bool start_worker(const feature::Context& cx, const std::string& name, std::function<void()> body) {
  std::optional<std::string> why;
  if (const auto& spawn = cx.background().thread_spawner()) {
    if (!spawn(name, std::move(body))) why = "the thread was refused";
  } else if (Result<void, std::string> r = try_spawn_named_job_thread(name, std::move(body)); !r) {
    why = r.error();
  }
  // Both ways of starting report here, so `why` is set exactly when the start failed.
  if (why) logfile::log("could not start thread " + name + ": " + *why);
  return !why;
}

}  // namespace scanui
