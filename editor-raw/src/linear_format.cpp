#include "linear_format.h"

#include <cstring>

namespace linear_format {

uint16_t float_to_half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
  const uint32_t exp = (x >> 23) & 0xFFu;
  uint32_t mant = x & 0x7FFFFFu;
  if (exp == 0xFF) return mant ? static_cast<uint16_t>(sign | 0x7E00u) : static_cast<uint16_t>(sign | 0x7C00u);
  const int e = static_cast<int>(exp) - 127 + 15;
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  if (e <= 0) {
    // Subnormal or zero in binary16.
    if (e < -10) return sign;
    mant |= 0x800000u;
    const int shift = 14 - e;  // 24-bit mantissa down to the subnormal's 10 bits
    uint32_t half_mant = mant >> shift;
    const uint32_t rem = mant & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    if (rem > halfway || (rem == halfway && (half_mant & 1u))) ++half_mant;
    return static_cast<uint16_t>(sign | half_mant);
  }
  uint32_t h = (static_cast<uint32_t>(e) << 10) | (mant >> 13);
  const uint32_t rem = mant & 0x1FFFu;
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;  // a carry into the exponent is the right result
  return static_cast<uint16_t>(sign | h);
}

void predictor_encode_row16(const uint16_t* samples, size_t n, size_t stride, uint8_t* out) {
  for (size_t k = 0; k < n; ++k) {
    out[k] = static_cast<uint8_t>(samples[k] >> 8);
    out[n + k] = static_cast<uint8_t>(samples[k] & 0xFF);
  }
  for (size_t i = 2 * n; i-- > stride;) out[i] = static_cast<uint8_t>(out[i] - out[i - stride]);
}

void predictor_undo_diff(uint8_t* row, size_t bytes, size_t stride) {
  for (size_t i = stride; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - stride]);
}

}  // namespace linear_format
