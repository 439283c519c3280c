#pragma once
// The set-once callback that asks the window for a new frame. The window installs it when the application is
// built; background threads (the GPU completion thread among them) call it when a result is ready.
#include <functional>

namespace platform {

// Installs the hook unless one is set already (a second value is dropped); returns whether this call set it.
bool set_repaint_hook(std::function<void()> hook);
// The installed hook, or null while none is set. Safe from any thread.
const std::function<void()>* repaint_hook();
// Calls the hook when one is set. The channels from workers to the interface call it on both ends: a worker
// that delivers a result (or ends without one) wakes the window's sleeping frame loop, and the interface thread
// that takes a result asks for the frame after the one that took it, which is the first to draw what it changed.
void request_repaint();

}  // namespace platform
