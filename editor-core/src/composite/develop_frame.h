#pragma once
// The per-frame development coordinator: collects finished decodes and developments without waiting, installs
// results into the layers they were made for, remembers failures, and starts at most one development a frame:
// a preview in the reduced copy first, full size once the user has paused (or at once when a command asks).
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "composite/develop_slot.h"
#include "document/develop_jobs.h"
#include "document/session.h"

struct DevelopView {
  bool known = false;
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float zoom = 1.0f;
  bool pointer_held = false;
  // No user input for at least 1.2 seconds (see InputQuiet).
  bool quiet = false;
};

struct DevelopOutcome {
  // -1 for a decode that ended without a photo, else the GpuDevelopError's number, in the order found.
  std::vector<int8_t> codes;
  std::optional<std::chrono::milliseconds> wake;
};

inline constexpr std::chrono::milliseconds WAKE_JOB_RUNS{30};
inline constexpr std::chrono::milliseconds WAKE_DECODE_RUNS{50};
inline constexpr std::chrono::milliseconds WAKE_AWAIT_QUIET{250};

// session is the active tab's, null when no document is open.
DevelopOutcome develop_frame_coordinator(DevelopJobs& jobs, DevelopSlots& slots, Session* session,
                                         const DevelopView& view, const JobNotify& repaint);

// The UI text key of a failure code.
const char* develop_code_text_key(int8_t code);
