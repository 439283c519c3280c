#include "scanui/scan_workers.h"

#include "scanui/hint.h"
#include "scanui/measure_poll.h"

namespace scanui {

void install_scan_workers(feature::Registry& registry) {
  // After the developments: the hint first, then the measurement and the requests that waited for it.
  registry.add_frame_step([](feature::Context& cx) {
    poll_scan_hint(cx);
    poll_scan_measure(cx);
  });
}

}  // namespace scanui
