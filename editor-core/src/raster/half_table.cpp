/*
 * Converts between binary16 bit patterns and 32-bit floats: decoding reads a table of all 65536
 * patterns, encoding works on the bits of each value. The first caller that needs the table builds
 * it under a once flag, and later callers get the same pointer. Encoding touches no shared state.
 */
#include "raster/half_table.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
std::once_flag g_half_once;
std::vector<float>* g_half = nullptr;  // never freed: readers may run until the process ends
}  // namespace

void half_table_init() {
  std::call_once(g_half_once, [] {
    auto* t = new std::vector<float>(65536);
    for (uint32_t h = 0; h < 65536; ++h) {
      const float sign = (h & 0x8000) ? -1.0f : 1.0f;
      const uint32_t e = (h >> 10) & 0x1F, mant = h & 0x3FF;
      float v;
      if (e == 0)
        v = sign * float(mant) * std::ldexp(1.0f, -24);
      else if (e == 31)
        v = mant == 0 ? sign * INFINITY : NAN;
      else
        v = sign * (1.0f + float(mant) / 1024.0f) * std::ldexp(1.0f, int(e) - 15);
      (*t)[h] = v;
    }
    // Set only once the table is full; call_once makes it visible to every thread that returns
    // from it.
    g_half = t;
  });
}

const float* half_table() {
  half_table_init();
  return g_half->data();
}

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
    // Subnormals have no implicit leading 1, so it is written out before shifting. For 2^-25, e is
    // -10 and shift 24: an exact tie, rounded to even, which is zero.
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
  // 65520 gives 0x7BFF with a tie, and the step up lands on 0x7C00, infinity.
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;  // a carry into the exponent is the right result
  return static_cast<uint16_t>(sign | h);
}
