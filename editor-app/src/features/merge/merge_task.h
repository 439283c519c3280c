#pragma once
// The running merge as a task of the application's list: its busy text and progress, its Stop, the quit it
// refuses, and its poll, which opens the merged file or tells why there is none.
#include <memory>
#include <string_view>

#include "parts/tasks.h"

struct FileJob;

namespace merge_task {

// The task's name in the list.
inline constexpr std::string_view ID = "merge";

// A merge of the job: stopped, its loops are asked to end and its answer (cancelled) still comes; a quit is
// refused while it runs.
tasks::Task make(std::shared_ptr<FileJob> job);

}  // namespace merge_task
