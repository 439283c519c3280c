#pragma once
// Keeps the development of every open raw photo next to the photo while the user works: at most once a second,
// the photos whose settings or geometry changed since they were last kept are handed to the thread
// "developments", which writes the sidecar and the catalog row. A killed program then loses at most the last
// second of development. A sidecar that cannot be written is told once and that photo is not tried again.
#include <cstdint>
#include <limits>
#include <string>

#include "catalog/channel.h"

namespace feature {
class Context;
class Registry;
}  // namespace feature

// A sidecar write that failed: the photo's file name and the document it belongs to.
struct SidecarFailure {
  std::string file_name;
  uint64_t document_id = 0;
};

// The pass's state between frames (a feature state of the registry).
struct SidecarPass {
  SidecarPass() {
    auto [tx, rx] = library::Channel<SidecarFailure>::make();
    report_tx = std::move(tx);
    report_rx = std::move(rx);
  }
  // One sending end goes with every write; the frame drains the other without waiting.
  library::Channel<SidecarFailure>::Sender report_tx;
  library::Channel<SidecarFailure>::Receiver report_rx;
  // Interface time of the last pass; the first frame only starts the clock.
  double pass_at = std::numeric_limits<double>::quiet_NaN();
  // Developments handed to the writer in this run.
  uint64_t sent = 0;
};

// The frame's step: failure reports first, then the pass when a second has gone by since the last one.
void sidecar_pass_step(feature::Context& cx);
void install_sidecar_pass(feature::Registry& registry);
