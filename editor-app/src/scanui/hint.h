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
};

namespace scanui {

// Starts the hint for the active document (after it was opened into a new tab); nothing unless it has one
// layer whose pixels can be measured.
void start_scan_hint(feature::Context& cx);
// Takes the hint's answer when it has come. Every frame, before the measurement.
void poll_scan_hint(feature::Context& cx);

}  // namespace scanui
