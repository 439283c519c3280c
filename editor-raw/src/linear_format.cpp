/*
 * Splits rows of 16-bit samples into byte planes and differences them; the byte arithmetic wraps
 * modulo 256, so undoing it is exact.
 */
#include "linear_format.h"

#include <cstring>

namespace linear_format {

void predictor_encode_row16(const uint16_t* samples, size_t n, size_t stride, uint8_t* out) {
  for (size_t k = 0; k < n; ++k) {
    out[k] = static_cast<uint8_t>(samples[k] >> 8);
    out[n + k] = static_cast<uint8_t>(samples[k] & 0xFF);
  }
  // Runs from the end so that each subtraction still reads an undifferenced out[i - stride].
  for (size_t i = 2 * n; i-- > stride;) out[i] = static_cast<uint8_t>(out[i] - out[i - stride]);
}

void predictor_undo_diff(uint8_t* row, size_t bytes, size_t stride) {
  for (size_t i = stride; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - stride]);
}

}  // namespace linear_format
