#pragma once
// The edits of a development that are not built yet: each fails the development with Failed and one
// "GPU: ... not built" line, never a silent pass-through.
#include <string_view>

#include "gpu/error.h"

namespace develop_gpu {

// Logs "GPU: {step} is not built" and gives Failed.
gpu::GpuDevelopError not_built(std::string_view step);

}  // namespace develop_gpu
