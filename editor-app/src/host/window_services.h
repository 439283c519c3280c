#pragma once
// What the main window's bars read from the App and hand back to it: the busy tasks at the right end of the
// status line (read from the App's task list, whose `stop` their Stop calls), and the entries of File > Open
// Recent.
#include <string>
#include <vector>

#include "panels/main_window.h"

class App;

// The tasks that run now and have a row, in the busy line's order (file write or export, opening, merge, then
// the rest as they started: the library's job, a development, a decode, a white balance measure, a recovery
// copy); each row names its task and shows a Stop only when the task has one.
std::vector<BusyTask> busy_tasks(const App& app);

// The entries of the Open Recent submenu, drawn inside it; a chosen file is opened as File > Open would.
void recent_files_menu_body(App& app);
