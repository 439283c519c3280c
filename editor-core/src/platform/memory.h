#pragma once
// Memory figures of the machine and of this process, from /proc.
#include <cstdint>
#include <optional>

namespace platform {

// Total physical memory in bytes (MemTotal); absent when it cannot be read or is zero.
std::optional<uint64_t> total_physical_memory();

}  // namespace platform
