#pragma once
// The threads of the export (preparation, previews, the write), owned until they end: the ones that have
// ended are joined as the frames go by, the rest are waited for when the owner goes, so that none outlives the
// program's exit (a thread still loading the GPU driver while the process exits hangs the exit).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"

class ExportThreads {
 public:
  ExportThreads() = default;
  ExportThreads(const ExportThreads&) = delete;
  ExportThreads& operator=(const ExportThreads&) = delete;
  ~ExportThreads() { join_all(); }

  // Keeps a started thread (one that could not start is ignored).
  void add(platform::NamedThread thread);
  // Joins the threads that have ended, without waiting for the others.
  void reap();
  // Waits for every thread.
  void join_all();
  // Threads not joined yet (ended or not).
  size_t kept() const { return threads_.size(); }

 private:
  std::vector<platform::NamedThread> threads_;
};
