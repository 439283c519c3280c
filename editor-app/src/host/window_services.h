#pragma once
// What the main window's bars read from the App and hand back to it: the busy tasks at the right end of the
// status line (the file write, the opening of files, the merge of photos) with their Stop, and the entries of
// File > Open Recent.
#include <cstdint>
#include <vector>

#include "panels/main_window.h"

class App;

// The tasks that run now, in the order file write, opening, merge.
std::vector<BusyTask> busy_tasks(const App& app);
// Stop on a task: an opening is dropped with the channel of its result, so nothing of it is applied; a merge is
// asked to end and keeps its slot until it reports. The file write runs to its end.
void stop_busy_task(App& app, uint8_t slot);

// The entries of the Open Recent submenu, drawn inside it; a chosen file is opened as File > Open would.
void recent_files_menu_body(App& app);
