#pragma once
// Writes a document as a layered file into an open file: header, image resources (with a JPEG thumbnail when
// a composite is given), the layer records and their channels, and the merged image. Channels whose tiles did
// not change since the last save of the same file are copied from that file instead of being encoded again.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "document/document.h"
#include "document/save_state.h"
#include "raster/raster.h"

namespace psd {

// The previous file of the same path, open for reading, and the chunk list of the save that wrote it.
struct PsdPrevious {
  int fd = -1;
  const PsdParts* chunks = nullptr;
};

struct PsdWriteError {
  enum class Kind : uint8_t { TooLarge, Interrupted, Other, UnexpectedEof, Io };
  std::string message;
  Kind kind = Kind::Other;
  int errno_value = 0;
};
// The too-large kind becomes "err.too_large"; a system error keeps its own kind; everything else is a write
// failure.
FileError file_error_from_psd_write(const PsdWriteError& e);

// Writes the document into the file open for writing at fd (at its start). `composite` is the flattened
// document (straight alpha, the document's mode), `k_composite` the flattened K plane of CMYK documents. On
// success the new chunks (depth set, not stamped) come back.
Result<PsdParts, PsdWriteError> write_psd(const Document& document, const RasterRgbaF32* composite,
                                           const RasterRgbaF32* k_composite, bool sixteen_bit, int fd,
                                           std::optional<PsdPrevious> previous);

// Whether the file open at fd has the length and modification time the chunks were stamped with.
bool previous_file_matches(int fd, const PsdParts& chunks);

}  // namespace psd
