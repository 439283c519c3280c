#pragma once
// A small writer of classic little-endian TIFF files with one directory: the fields are given in any order
// and written sorted by tag, values that do not fit in an entry go after the directory, the image data in
// strips before it. Offsets must stay below 2^32.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace io {

class TiffBuilder {
 public:
  enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5 };
  void shorts(uint16_t tag, std::vector<uint16_t> v);
  void longs(uint16_t tag, std::vector<uint32_t> v);
  void rational(uint16_t tag, uint32_t num, uint32_t den);
  void bytes(uint16_t tag, std::vector<uint8_t> v);
  // The image rows, cut into strips of rows_per_strip rows; StripOffsets, StripByteCounts and RowsPerStrip
  // are added here.
  Result<std::vector<uint8_t>, std::string> finish(const uint8_t* data, uint64_t row_bytes, uint64_t rows,
                                                   uint64_t rows_per_strip);
  // The same file without its image data: the bytes before the strips (the header) and after them (the
  // directory and the values it points to), so that the strips can be streamed in between.
  struct Frame {
    std::vector<uint8_t> head, tail;
  };
  Result<Frame, std::string> frame(uint64_t row_bytes, uint64_t rows, uint64_t rows_per_strip);

 private:
  struct Field {
    uint16_t tag, type;
    uint64_t count;
    std::vector<uint8_t> data;  // little-endian values
  };
  std::vector<Field> fields_;
};

}  // namespace io
