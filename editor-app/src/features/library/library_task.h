#pragma once
// The library's job (adding folders, a batch export, a paste of development settings) as a task of the App's
// list: its status text and how many photos it has done of all, a quit refused while it runs, and a Stop that
// asks it to end after the photo it is on. What it finished stays done (the files exported, the photos added,
// the settings pasted); its result, told by the library's frame as for a job run to its end, says how many.
#include <memory>
#include <string_view>

#include "parts/tasks.h"

struct LibraryExportJob;

namespace library_task {

inline constexpr std::string_view ID = "library job";

// The job the slot holds now. Its poll ends the task once the slot holds it no longer.
tasks::Task make(std::shared_ptr<LibraryExportJob> slot);
// Lists the job just spawned into the slot (in place of one listed before).
void list(tasks::TaskList& list, std::shared_ptr<LibraryExportJob> slot);

}  // namespace library_task
