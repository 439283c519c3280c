#pragma once
// The stage timer of one development, on only when EDITOR_GPU_PROFILE is set: each mark submits the recorded
// work and waits for it, so that a mark measures finished GPU work; the report is one log line.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gpu/dispatch.h"

namespace gpu {

class StageTimes {
 public:
  static StageTimes start();
  // Submits what the batch holds, waits for the GPU and notes the time since the latest mark.
  void mark(KernelBatch& batch, std::string label);
  // Notes a stage of CPU work (no GPU wait).
  void mark_cpu(std::string label);
  // "develop {w}x{h}: {total} ms — {marks} — {textures made}"; none when off.
  std::string report_line(uint64_t width, uint64_t height) const;
  // Logs the report line when on.
  void report(uint64_t width, uint64_t height) const;

  bool on = false;
  std::vector<std::pair<std::string, double>> marks;

 private:
  std::chrono::steady_clock::time_point start_, latest_;
  uint64_t textures_made_ = 0, bytes_made_ = 0;
};

}  // namespace gpu
