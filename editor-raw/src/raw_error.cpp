#include "raw_error.h"

#include "raw_bridge.h"

FileError file_error_from_libraw(RawError raw_error) {
  FileError e;
  e.message = "LibRaw " + std::to_string(raw_error.code) + ": " + raw_error.text;
  e.kind = raw_error.code == raw_bridge_cancel_code() ? FileErrorKind::Cancelled : FileErrorKind::Corrupt;
  return e;
}
