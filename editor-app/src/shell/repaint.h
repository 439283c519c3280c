#pragma once
// The one call every thread may make on the window: ask for a new frame.

// Asks the running window for a new frame; safe from any thread, does nothing without a window.
void post_repaint();
