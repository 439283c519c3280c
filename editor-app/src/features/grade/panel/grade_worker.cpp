/*
 * Starts a named thread through the background service's spawner when one is set, else through the
 * program's own starter, and reports whether it began.
 */
#include "features/grade/panel/grade_worker.h"

#include <optional>

#include "host/feature.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "shell/full_preview.h"
#include "shell/logfile.h"

bool start_grade_worker(const feature::Context& cx, const std::string& name, std::function<void()> body,
                        bool& failure_logged) {
  std::optional<std::string> why;
  if (const ThreadSpawner& spawn = cx.background().thread_spawner()) {
    if (!spawn(name, std::move(body))) why = "the thread was refused";
  } else if (Result<void, std::string> r = try_spawn_named_job_thread(name, std::move(body)); !r) {
    why = r.error();
  }
  if (why && !failure_logged) logfile::log("could not start thread " + name + ": " + *why);
  // Cleared by a successful start, so a run of refusals is logged once and a later run is logged
  // again.
  failure_logged = why.has_value();
  return !why;
}
