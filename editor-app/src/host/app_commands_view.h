#pragma once
// What the command executor and the availability test need of the canvas's and the library's own state, kept
// apart so that those states' headers stay out of the executor.
#include <cstddef>

class App;

namespace cmdview {

// The guides of the active tab.
size_t guide_count(const App& app);
void clear_guides(App& app);
// Before/after (split false) or the split view with a bar (split true) on the active tab: on, or off when that
// mode was already on.
// The library has a current photo; development settings were copied and there is something to paste them to
// while no library job runs; a library job runs.
bool library_has_current(const App& app);
bool library_paste_possible(const App& app);
bool library_job_running(const App& app);
// Select all (every listed photo) or Deselect in the library.
void library_select(App& app, bool all);

}  // namespace cmdview
