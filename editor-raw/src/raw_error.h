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

// LibRaw's code for corrupted data, also given to a file whose data cannot be what its tags say.
inline constexpr int32_t RAW_DATA_ERROR = -100008;

// The failure of a raw open (metadata only): a damaged file is Corrupt; any other file that no decoder here reads
// is Unsupported, whatever LibRaw's code.
FileError file_error_from_open(RawError raw_error);
