/*
 * Turns a GpuDevelopError into its name and into the FileError that file code reports, whose
 * message is built from that same name.
 */
#include "gpu/error.h"

#include <string>

namespace gpu {

std::string_view to_string(GpuDevelopError e) {
  switch (e) {
    case GpuDevelopError::Unavailable: return "Unavailable";
    case GpuDevelopError::TooLarge: return "TooLarge";
    case GpuDevelopError::Failed: return "Failed";
    case GpuDevelopError::Cancelled: return "Cancelled";
  }
  // Reached only by a value outside the four enumerators; it then reads as Failed, which agrees
  // with the RawDevelop default in file_error_from_gpu.
  return "Failed";
}

FileError file_error_from_gpu(GpuDevelopError e) {
  FileErrorKind kind = FileErrorKind::RawDevelop;
  switch (e) {
    case GpuDevelopError::Unavailable: kind = FileErrorKind::NoGpu; break;
    case GpuDevelopError::TooLarge: kind = FileErrorKind::GpuTooLarge; break;
    case GpuDevelopError::Failed: kind = FileErrorKind::RawDevelop; break;
    case GpuDevelopError::Cancelled: kind = FileErrorKind::Cancelled; break;
  }
  return FileError{"GPU: " + std::string(to_string(e)), kind};
}

}  // namespace gpu
