#pragma once
// The suggestion after an open: a worker thread "scan-hint" looks at a newly opened one-layer document and, when
// it looks like a scanned negative, the program suggests the conversion command in a toast.
#include <cstdint>
#include <optional>

#include "host/feature.h"
#include "io/oneshot.h"

struct ScanHintState {
  uint64_t doc_id = 0;
  std::optional<io::OneShot<bool>::Receiver> receiver;
  // A hint asked for after an open and not started yet, and when it was asked (the window's time).
  std::optional<uint64_t> asked_for;
  double asked_at = 0.0;
};

namespace scanui {

// Starts the hint for the active document (after it was opened into a new tab); nothing unless it has one
// layer whose pixels can be measured.
void start_scan_hint(feature::Context& cx);
// Asks for the hint of the active document once its photo shows: the worker's pass over the pixels would
// slow the first view, which needs the processors. Started by poll_scan_hint when the full resolution is on its
// way, or a few seconds after the ask when no view comes; dropped when another document comes in front.
void request_scan_hint(feature::Context& cx);
// Starts an asked-for hint when its time has come, and takes the hint's answer when it has come. Every frame,
// before the measurement.
void poll_scan_hint(feature::Context& cx);

}  // namespace scanui
