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
#include "raster/raster.h"

namespace psd {

// One layer channel of a save: what it was read from (the very tiles, kept alive here) and where its encoded
// data lies in the file.
struct PsdChunk {
  enum class Source : uint8_t { Component = 0, Mask = 1 };
  Source source = Source::Component;
  uint64_t raster_width = 0, raster_height = 0;
  std::vector<Tile<Rgba16>> pixel_tiles;  // components
  std::vector<Tile<uint16_t>> mask_tiles;  // masks
  int component = 0;                       // 0..2 colour, 3 alpha, 4 K plane
  std::array<int32_t, 4> rect{};           // top, left, bottom, right (components)
  uint64_t offset = 0;
  uint32_t length = 0;
};

// The chunk list of one save, the depth it was written at, and the length and modification time the file had
// right after that save. Chunks are reused only while the file at the path still has that length and time:
// a file rewritten by anything else since must not lend its bytes to the next save.
struct PsdChunks {
  std::vector<PsdChunk> list;
  bool sixteen_bit = false;
  bool stamped = false;
  uint64_t file_length = 0;
  int64_t mtime_ns = 0;
};

// The previous file of the same path, open for reading, and the chunk list of the save that wrote it.
struct PsdPrevious {
  int fd = -1;
  const PsdChunks* chunks = nullptr;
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
Result<PsdChunks, PsdWriteError> write_psd(const Document& document, const RasterRgbaF32* composite,
                                           const RasterRgbaF32* k_composite, bool sixteen_bit, int fd,
                                           std::optional<PsdPrevious> previous);

// Whether the file open at fd has the length and modification time the chunks were stamped with.
bool previous_file_matches(int fd, const PsdChunks& chunks);

}  // namespace psd
