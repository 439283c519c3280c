#pragma once
// What the command executor and the availability test need of the canvas's own state, kept apart so that its
// headers stay out of the executor.
#include <cstddef>

class App;

namespace cmdview {

// The guides of the active tab.
size_t guide_count(const App& app);
void clear_guides(App& app);
// Before/after (split false) or the split view with a bar (split true) on the active tab: on, or off when that
// mode was already on.

}  // namespace cmdview
