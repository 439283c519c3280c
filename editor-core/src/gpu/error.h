#pragma once
// The one failure type of every GPU operation, and a small result type around it.
#include <cstdint>
#include <string_view>

#include "base/file_error.h"
#include "base/result.h"

namespace gpu {

enum class GpuDevelopError : uint8_t { Unavailable = 0, TooLarge = 1, Failed = 2, Cancelled = 3 };

// The variant's name: the text used in "GPU: {}" lines.
std::string_view to_string(GpuDevelopError e);

// A value or a GpuDevelopError, in the shape every fallible call of the code base uses (`base/result.h`):
// `return fail(GpuDevelopError::Failed);`, `if (!r) ... r.error()`.
template <class T>
using Result = ::Result<T, GpuDevelopError>;
// Success or a GpuDevelopError.
using Status = ::Result<void, GpuDevelopError>;

// The FileError a GPU failure becomes where files are read, developed or written: the message "GPU: {}" with
// the failure's name; the kind NoGpu, GpuTooLarge, RawDevelop or Cancelled.
FileError file_error_from_gpu(GpuDevelopError e);

}  // namespace gpu
