// The recovery copy as a task of the busy line; apart from the copies' reading and writing, which the fuzz target
// of the recovery folder's scan builds without the interface.
#include "host/recovery.h"

#include <utility>

#include "kit/i18n.h"

namespace recovery {

tasks::Task copy_task(std::string_view document_name, uint8_t lang, bool large, std::shared_ptr<Job> job,
                      std::function<void()> skip_state) {
  tasks::Task t{.id = std::string(COPY_TASK),
                .label = i18n::tr_args(lang, "busy.recovery", {std::string(document_name)}),
                .progress = tasks::job_progress(job), .shown = large};
  t.at_quit = [job] { job->cancel(); };
  t.stop = [job, skip_state = std::move(skip_state)] {
    job->cancel();
    skip_state();
    return false;
  };
  return t;
}

}  // namespace recovery
