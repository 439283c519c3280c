#include "gpu/software_threads.h"

#include <algorithm>
#include <string>

#include "platform/folders.h"
#include "platform/threads.h"

namespace gpu {

namespace {
constexpr uint32_t MOST_THREADS = 32;  // the software device's own limit
}

uint32_t software_device_threads(uint32_t cores) {
  return std::clamp<uint32_t>(2 * std::max(cores, 1u), 2, MOST_THREADS);
}

void set_software_device_threads() {
  // An empty value is no setting: the device reads it as its default.
  if (const auto v = platform::env("LP_NUM_THREADS"); v && !v->empty()) return;
  // The processors this process may run on, not the machine's: pinned to three cores, thirty threads would only
  // take turns on them.
  platform::set_env("LP_NUM_THREADS", std::to_string(software_device_threads(platform::usable_processor_count())));
}

}  // namespace gpu
