#include "features/scan/workers/scan_workers.h"

#include "features/scan/workers/hint.h"
#include "features/scan/workers/measure_poll.h"

namespace scanui {

void install_scan_workers(feature::Registry& registry) {
  // After the developments: the hint first, then the measurement and the requests that waited for it.
  registry.add_frame_step([](feature::Context& cx) {
    poll_scan_hint(cx);
    poll_scan_measure(cx);
  });
  // A new one-layer document may be a scanned negative: ask the hint worker, once the photo shows.
  registry.add_opened_step(request_scan_hint);
}

}  // namespace scanui
