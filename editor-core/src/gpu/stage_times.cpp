/*
 * Splits the time of a development into labelled stages and reports them in one log line. Each
 * mark stores the milliseconds since the mark before it, while the total and the texture counts
 * are differences from the values taken at the start. With profiling off, marks and reports return
 * at once.
 */
#include "gpu/stage_times.h"

#include <cstdio>

#include "base/core_log.h"
#include "gpu/fmt.h"
#include "gpu/texture.h"

namespace gpu {

StageTimes StageTimes::start() {
  StageTimes t;
  t.on = gpu_profile_init();
  t.start_ = t.latest_ = std::chrono::steady_clock::now();
  t.textures_made_ = GPU_TEXTURES_MADE.load();
  t.bytes_made_ = GPU_BYTES_MADE.load();
  return t;
}

// Submitting and waiting for idle charges the recorded GPU work to this label; without the wait it
// would run on into a later stage.
void StageTimes::mark(KernelBatch& batch, std::string label) {
  if (!on) return;
  batch.submit();
  batch.context->wait_idle();
  mark_cpu(std::move(label));
}

void StageTimes::mark_cpu(std::string label) {
  if (!on) return;
  const auto now = std::chrono::steady_clock::now();
  marks.emplace_back(std::move(label), std::chrono::duration<double, std::milli>(now - latest_).count());
  latest_ = now;
}

std::string StageTimes::report_line(uint64_t width, uint64_t height) const {
  if (!on) return {};
  std::string joined;
  char buf[32];
  for (size_t i = 0; i < marks.size(); ++i) {
    if (i) joined += ", ";
    std::snprintf(buf, sizeof buf, "%.1f", marks[i].second);
    joined += marks[i].first + " " + buf;
  }
  // Measured up to this call, so it can exceed the sum of the marks: marks at 12 and 30 ms give
  // stages of 12.0 and 18.0, and a report at 35 ms a total of 35.0.
  const double total =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  std::snprintf(buf, sizeof buf, "%.1f", total);
  const std::string memory = detail::fmt("{} textures made ({} MB)", GPU_TEXTURES_MADE.load() - textures_made_,
                                         (GPU_BYTES_MADE.load() - bytes_made_) / 1048576);
  return detail::fmt("develop {}\xC3\x97{}: {} ms \xE2\x80\x94 {} \xE2\x80\x94 {}", width, height, std::string(buf),
                     joined, memory);
}

void StageTimes::report(uint64_t width, uint64_t height) const {
  if (!on) return;
  core_log(report_line(width, height));
}

}  // namespace gpu
