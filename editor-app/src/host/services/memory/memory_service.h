#pragma once
// What the features ask of the memory service (memory.h), as the frame's context offers it
// (`Context::memory()`): the undo budget set again when the setting changes.
#include <cstdint>

namespace feature {

class MemoryService {
 public:
  virtual ~MemoryService() = default;
  // A new undo budget in gigabytes for the process and every open document.
  virtual void apply_history_gb(uint32_t history_gb) = 0;
};

}  // namespace feature
