/*
 * Looks up a kind's UI key and log name in two arrays indexed by its numeric value.
 */
#include "base/file_error.h"

namespace {
// Too few entries would still compile and leave null pointers at the end, so a new kind needs one
// in both arrays.
constexpr const char* KEYS[FILE_ERROR_KIND_COUNT] = {
    "err.not_found", "err.permission", "err.unsupported",   "err.corrupt",   "err.too_large",
    "err.disk_full", "err.read",       "err.write",         "err.raw_develop", "err.gpu_too_large",
    "err.no_gpu",    "err.composite",  "err.cancelled",     "err.unsupported_variant"};
constexpr const char* NAMES[FILE_ERROR_KIND_COUNT] = {
    "NotFound", "PermissionDenied", "Unsupported", "Corrupt",   "TooLarge",  "DiskFull", "ReadFailed",
    "WriteFailed", "RawDevelop",    "GpuTooLarge", "NoGpu",     "Composite", "Cancelled", "UnsupportedVariant"};
}  // namespace

const char* file_error_key(FileErrorKind kind) {
  const auto i = static_cast<unsigned>(kind);
  // An out-of-range kind reads as a read failure.
  return i < FILE_ERROR_KIND_COUNT ? KEYS[i] : "err.read";
}

const char* file_error_kind_name(FileErrorKind kind) {
  const auto i = static_cast<unsigned>(kind);
  return i < FILE_ERROR_KIND_COUNT ? NAMES[i] : "?";
}
