#pragma once
// The memory service: what the program gives back while it runs. Under memory pressure it drops the resize cache,
// older undo steps and the recovery copies' parts; once the user and the work have been quiet for a while it drops
// the views of inactive and closed tabs and trims the GPU's memory, and after a longer quiet under pressure its
// caches too. It keeps the quiet time and the steps done since, reads the system's pressure and the process's
// resident size through meters that tests replace, sets the undo budget when the setting changes and sums the
// pixel memory for the memory report. The App owns it in its store; the App and tests reach it through app.memory,
// features through Context::memory() (memory_service.h).
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "host/services/memory/memory_service.h"

class App;
class WindowContext;

class Memory final : public feature::MemoryService {
 public:
  // The meters are the system's own.
  explicit Memory(App& app);
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // ---- What it keeps.
  // Interface time at which the quiet began: input, a running operation, or a view, edit or development under way
  // starts it again.
  double quiet_since = 0.0;
  // The quiet steps done since: 0 none, 1 the views dropped and the GPU trimmed, 2 the GPU's caches released.
  uint8_t trim_stage = 1;
  // The process's resident bytes after the last quiet step; growth past it starts the quiet steps again.
  uint64_t resident_after_trim = 0;
  // Interface time of the last trim under memory pressure.
  double last_pressure_trim_at = -std::numeric_limits<double>::infinity();
  // The system's memory pressure level (0 normal, 1 warning, 2 critical, 255 unknown); the process-wide meter.
  std::function<uint8_t()> pressure_meter;
  // The process's resident bytes (read_resident_bytes), absent when unknown.
  std::function<std::optional<uint64_t>()> resident_meter;

  // ---- The frame's step: what is given back under pressure and after quiet periods.
  void trim(WindowContext& window);
  // Text of the pixel memory of the open documents, for the memory report.
  std::string pixel_summary();
  // history_gb changed: the undo budget of the process and of every open document is computed again.
  void apply_history_gb(uint32_t history_gb) override;

 private:
  App& app_;
};

// The undo budget in bytes for a machine's physical memory (absent when unknown) and the setting history_gb.
uint64_t undo_budget(std::optional<uint64_t> physical_bytes, uint32_t history_gb);
