/*
 * Writes one log line naming the step and gives Failed; passing that on is left to the caller.
 */
#include "develop_gpu/pending_steps.h"

#include <string>

#include "base/core_log.h"

namespace develop_gpu {

gpu::GpuDevelopError not_built(std::string_view step) {
  core_log("GPU: " + std::string(step) + " is not built");
  return gpu::GpuDevelopError::Failed;
}

}  // namespace develop_gpu
