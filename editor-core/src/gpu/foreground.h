#pragma once
// The work the view waits for goes to the device first. The device runs what it is handed in order, so a slice
// of a full-size development already queued holds up the part of the photo on screen for as long as it runs.
// While a piece of foreground work is in progress, background batches hold their next submission back; each
// hold is bounded, so a view that develops without pause slows the background down but never stops it.
#include <chrono>

namespace gpu {

// How long background work still waits after foreground work ends: the view's next frames present the new image
// and read it back, and a background slice queued in between would hold them up for as long as it runs.
inline constexpr std::chrono::milliseconds FOREGROUND_SHOW_TIME{100};

// Foreground work in progress for the object's lifetime (nestable, any thread).
class ForegroundWork {
 public:
  ForegroundWork();
  ~ForegroundWork();
  ForegroundWork(const ForegroundWork&) = delete;
  ForegroundWork& operator=(const ForegroundWork&) = delete;
};

// Waits until no foreground work is in progress, or `at_most` has passed; true when it waited at all.
bool wait_for_foreground(std::chrono::milliseconds at_most = std::chrono::milliseconds(1000));

// Whether foreground work is in progress now.
bool foreground_in_progress();

}  // namespace gpu
