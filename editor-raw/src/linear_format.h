#pragma once
// Pieces of the linear DNG format that the reader and the writer share: binary16 conversion, the
// floating-point predictor and the private-data prefix.
#include <cstddef>
#include <cstdint>

#include "raster/half_table.h"

namespace linear_format {

inline constexpr char PRIVATE_PREFIX[9] = {'K', 'e', 's', 't', 'r', 'a', 'v', 'a', 0};

using ::float_to_half;

// Encodes one row of n big-endian-split 16-bit samples: byte planes (most significant first), then
// differencing with the given stride. `out` holds 2 x n bytes.
void predictor_encode_row16(const uint16_t* samples, size_t n, size_t stride, uint8_t* out);

// Undoes the differencing in place over `bytes` bytes with the given stride.
void predictor_undo_diff(uint8_t* row, size_t bytes, size_t stride);

}  // namespace linear_format
