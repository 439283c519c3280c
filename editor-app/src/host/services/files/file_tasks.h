#pragma once
// The file jobs' tasks: their names in the list (a save's write, an export's write, an opening), and the export
// write's task, made from its record: what the busy line shows, that it has no Stop (a file being written runs
// to its end), that a quit waits for it, and the poll that tells its answer, whoever started it. The save's write
// and the opening are made by the App beside their polls (host/app_internal.h).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parts/tasks.h"
#include "io/export_jobs.h"
#include "io/oneshot.h"


// A running export's file write (an image, a layered file or a raw photo's negative): its answer and the busy
// text of the status line.
struct ExportTask {
  io::OneShot<io::ExportResult>::Receiver receiver;
  std::string label;
  std::vector<std::string> raw_kept;  // raw layers exported with their last development: their photo is unreadable
  std::shared_ptr<Job> job;           // the writer's progress
};

namespace file_tasks {

// The tasks' names in the list.
inline constexpr std::string_view FILE_WRITE = "file.write";
inline constexpr std::string_view EXPORT = "export";
inline constexpr std::string_view OPENING = "opening";

// An export's file write: no Stop; a quit waits for it. Its poll tells the file written, whoever started it.
tasks::Task export_write(std::shared_ptr<ExportTask> task);

}  // namespace file_tasks
