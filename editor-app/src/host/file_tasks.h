#pragma once
// The tasks of the file jobs (a save's write, an opening, a merge), made from their records: what the busy line
// shows for each, what its Stop does, and how a quit treats it.
#include <memory>

#include "host/tasks.h"

struct FileJob;

namespace file_tasks {

// A save's file write: stopped, its raw development ends and nothing is written, but its answer (a failure of
// the cancelled kind) still comes, so it stays on the list until then. A quit waits for it.
tasks::Task file_write(std::shared_ptr<FileJob> job);
// An opening: stopped, it is dropped with the receiver of its result, so nothing of it is applied.
tasks::Task opening(std::shared_ptr<FileJob> job);
// A merge: stopped, its loops are asked to end; its answer (cancelled) still comes. A quit is refused.
tasks::Task merge(std::shared_ptr<FileJob> job);

}  // namespace file_tasks
