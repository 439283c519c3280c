#pragma once
// A failure of opening or decoding a raw file through LibRaw, and its file error.
#include <cstdint>
#include <string>

#include "base/file_error.h"

struct RawError {
  std::string text;  // LibRaw's text for the code
  int32_t code = 0;  // LibRaw's code, never 0
  bool operator==(const RawError&) const = default;
};

// "LibRaw {code}: {text}"; kind Cancelled for a decode stopped by the cancel callback, else Corrupt.
FileError file_error_from_libraw(RawError raw_error);
