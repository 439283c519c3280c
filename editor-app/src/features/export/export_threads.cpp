#include "features/export/export_threads.h"

#include <algorithm>
#include <utility>

tasks::Task export_task(std::shared_ptr<ExportTask> task) {
  tasks::Task t{.kind = tasks::Kind::Export, .label = task->label, .progress = task->job,
                .quit = tasks::QuitWait::AfterIt};
  t.record = std::move(task);
  return t;
}

void ExportThreads::add(platform::NamedThread thread) {
  reap();
  if (thread.joinable()) threads_.push_back(std::move(thread));
}

void ExportThreads::reap() {
  threads_.erase(std::remove_if(threads_.begin(), threads_.end(), [](platform::NamedThread& t) { return t.try_join(); }),
                 threads_.end());
}

void ExportThreads::join_all() {
  for (platform::NamedThread& t : threads_) t.join();
  threads_.clear();
}
