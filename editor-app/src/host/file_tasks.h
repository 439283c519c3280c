#pragma once
// The tasks of the file jobs (a save's write, an export's write, an opening, a merge), made from their records:
// what the busy line shows for each, whether it has a Stop and what that does, and how a quit treats it. A file
// being written has no Stop: a save or an export runs to its end.
#include <memory>
#include <string>
#include <vector>

#include "host/tasks.h"
#include "io/export_jobs.h"
#include "io/oneshot.h"

struct FileJob;

// A running export's file write (an image, a layered file or a raw photo's negative): its answer and the busy
// text of the status line.
struct ExportTask {
  io::OneShot<io::ExportResult>::Receiver receiver;
  std::string label;
  std::vector<std::string> raw_kept;  // raw layers exported with their last development: their photo is unreadable
  std::shared_ptr<Job> job;           // the writer's progress
};

namespace file_tasks {

// A save's file write: no Stop; a quit waits for it.
tasks::Task file_write(std::shared_ptr<FileJob> job);
// An export's file write: no Stop; a quit waits for it.
tasks::Task export_write(std::shared_ptr<ExportTask> task);
// An opening: stopped, it is dropped with the receiver of its result, so nothing of it is applied.
tasks::Task opening(std::shared_ptr<FileJob> job);
// A merge: stopped, its loops are asked to end; its answer (cancelled) still comes. A quit is refused.
tasks::Task merge(std::shared_ptr<FileJob> job);

}  // namespace file_tasks
