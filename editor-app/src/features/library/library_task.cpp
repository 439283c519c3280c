/*
 * Wraps the job in the library's slot as a task whose progress, stop and poll all hold the
 * `JobProgress` found when the task is made, so a later job in the same slot is not taken for this
 * one.
 */
#include "features/library/library_task.h"

#include <algorithm>

#include "features/library/library_browser.h"
#include "raster/job.h"

namespace library_task {

tasks::Task make(std::shared_ptr<LibraryExportJob> slot) {
  const std::shared_ptr<library::JobProgress> progress = slot->job ? slot->job->progress : nullptr;
  tasks::Task t{.id = std::string(ID), .label = slot->job ? slot->job->status : std::string(),
                .quit = tasks::QuitWait::Refused};
  if (progress)
    t.progress = [progress]() -> uint32_t {
      const uint64_t total = progress->total.load(), done = progress->done.load();
      if (total == 0) return job::NO_PROGRESS;
      // In thousandths: 3 of 8 gives 375, and a count above the total is held at 1000.
      return static_cast<uint32_t>(std::min<uint64_t>(done, total) * 1000 / total);
    };
  // The job looks at the flag before each photo; its answer still comes and is told.
  t.stop = [progress] {
    if (progress) progress->cancel.store(true);
    return false;
  };
  t.poll = [slot, progress](feature::Context& cx) {
    if (!slot->job || slot->job->progress != progress) cx.tasks().finish(ID);
  };
  return t;
}

void list(tasks::TaskList& list, std::shared_ptr<LibraryExportJob> slot) {
  // Tasks made here share one ID, so the earlier entry ends before the new one starts.
  list.finish(ID);
  list.start(make(std::move(slot)));
}

}  // namespace library_task
