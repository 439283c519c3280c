/*
 * Keeps the export's threads in one list, which each addition first clears of those that have
 * ended.
 */
#include "features/export/export_threads.h"

#include <algorithm>
#include <utility>

void ExportThreads::add(platform::NamedThread thread) {
  reap();
  if (thread.joinable()) threads_.push_back(std::move(thread));
}

void ExportThreads::reap() {
  // The test itself does the joining: a thread leaves the list only once try_join has succeeded.
  threads_.erase(std::remove_if(threads_.begin(), threads_.end(), [](platform::NamedThread& t) { return t.try_join(); }),
                 threads_.end());
}

void ExportThreads::join_all() {
  for (platform::NamedThread& t : threads_) t.join();
  threads_.clear();
}
