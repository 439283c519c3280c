/*
 * Scans /proc/meminfo for the MemTotal line and converts its figure to bytes.
 */
#include "platform/memory.h"

#include <cstdio>
#include <cstring>

namespace platform {

std::optional<uint64_t> total_physical_memory() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<uint64_t> out;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kib = 0;
    if (std::strncmp(line, "MemTotal:", 9) == 0 && std::sscanf(line + 9, "%llu", &kib) == 1) {
      // The figure is in KiB: 16384 becomes 16777216 bytes. A zero leaves the result absent.
      if (kib != 0) out = static_cast<uint64_t>(kib) * 1024u;
      break;
    }
  }
  std::fclose(f);
  return out;
}

}  // namespace platform
