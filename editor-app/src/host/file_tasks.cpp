/*
 * Turns the shared record of a file job into the task that shows, stops and keeps it: the fields
 * are read from the record first, then the pointer moves into `record`.
 */
#include "host/file_tasks.h"

#include <utility>

#include "host/app_records.h"

namespace file_tasks {

tasks::Task file_write(std::shared_ptr<FileJob> job) {
  tasks::Task t{.kind = tasks::Kind::FileWrite, .label = job->status, .progress = job->job,
                .quit = tasks::QuitWait::AfterIt};
  t.record = std::move(job);
  return t;
}

tasks::Task export_write(std::shared_ptr<ExportTask> task) {
  tasks::Task t{.kind = tasks::Kind::Export, .label = task->label, .progress = task->job,
                .quit = tasks::QuitWait::AfterIt};
  t.record = std::move(task);
  return t;
}

tasks::Task opening(std::shared_ptr<FileJob> job) {
  tasks::Task t{.kind = tasks::Kind::Opening, .label = job->busy_label, .progress = job->job};
  // The lambda holds its own copy of the cancel flag, because `job` is moved away below.
  t.stop = [cancel = job->cancel] {
    cancel->store(true);
    return true;
  };
  t.record = std::move(job);
  return t;
}

tasks::Task merge(std::shared_ptr<FileJob> job) {
  tasks::Task t{.kind = tasks::Kind::Merge, .label = job->status, .progress = job->job,
                .quit = tasks::QuitWait::Refused};
  t.stop = [cancel = job->cancel, progress = job->job] {
    cancel->store(true);
    if (progress) progress->cancel();
    // False keeps the task until its cancelled answer comes; an opening returns true and is
    // dropped.
    return false;
  };
  t.record = std::move(job);
  return t;
}

}  // namespace file_tasks
