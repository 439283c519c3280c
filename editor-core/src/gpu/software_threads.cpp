#include "gpu/software_threads.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace gpu {

namespace {
constexpr uint32_t MOST_THREADS = 32;  // the software device's own limit
}

uint32_t software_device_threads(uint32_t cores) {
  return std::clamp<uint32_t>(2 * std::max(cores, 1u), 2, MOST_THREADS);
}

void set_software_device_threads() {
  // An empty value is no setting: the device reads it as its default.
  if (const char* v = std::getenv("LP_NUM_THREADS"); v && *v) return;
  const std::string n = std::to_string(software_device_threads(std::thread::hardware_concurrency()));
  setenv("LP_NUM_THREADS", n.c_str(), 1);
}

}  // namespace gpu
