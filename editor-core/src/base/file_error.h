#pragma once
// The error value of everything that reads or writes a user's file, develops or composites for output:
// a technical message for the log and a kind that decides what the user is told. The kind's value indexes
// the UI texts in `file_error_key`, so the order is fixed.
#include <cstdint>
#include <string>

enum class FileErrorKind : uint8_t {
  NotFound = 0,
  PermissionDenied = 1,
  Unsupported = 2,
  Corrupt = 3,
  TooLarge = 4,
  DiskFull = 5,
  ReadFailed = 6,
  WriteFailed = 7,
  RawDevelop = 8,
  GpuTooLarge = 9,
  NoGpu = 10,
  Composite = 11,
  Cancelled = 12,
  UnsupportedVariant = 13,  // a known format in a form not read (an animated WebP, 64-bit float samples)
};
inline constexpr int FILE_ERROR_KIND_COUNT = 14;

struct FileError {
  std::string message;
  FileErrorKind kind = FileErrorKind::ReadFailed;
  bool operator==(const FileError&) const = default;
};

// The UI text key of a kind ("err.not_found" ... "err.cancelled").
const char* file_error_key(FileErrorKind kind);
// The kind's name as written in logs and tests ("NotFound" ... "Cancelled").
const char* file_error_kind_name(FileErrorKind kind);
