#include "raw_error.h"

#include "raw_bridge.h"

namespace {
// LibRaw's codes for a file or feature it cannot decode, and for memory it could not get.
constexpr int32_t kFileUnsupported = -2, kNotImplemented = -8, kNoMemory = -100007, kTooBig = -100012;
}  // namespace

FileError file_error_from_libraw(RawError raw_error) {
  FileError e;
  e.message = "LibRaw " + std::to_string(raw_error.code) + ": " + raw_error.text;
  // A format this LibRaw cannot decode (Panasonic compression 8, some lossy Fuji files) is not a damaged
  // file, and neither is a file too large for memory: the user is told which.
  if (raw_error.code == raw_bridge_cancel_code())
    e.kind = FileErrorKind::Cancelled;
  else if (raw_error.code == kFileUnsupported || raw_error.code == kNotImplemented)
    e.kind = FileErrorKind::Unsupported;
  else if (raw_error.code == kNoMemory || raw_error.code == kTooBig)
    e.kind = FileErrorKind::TooLarge;
  else
    e.kind = FileErrorKind::Corrupt;
  return e;
}

FileError file_error_from_open(RawError raw_error) {
  FileError e;
  e.message = "LibRaw " + std::to_string(raw_error.code) + ": " + raw_error.text;
  e.kind = raw_error.code == RAW_DATA_ERROR ? FileErrorKind::Corrupt : FileErrorKind::Unsupported;
  return e;
}
