#pragma once
// Saturating float-to-integer conversions and the 16-bit quantisation used throughout.
// NaN and out-of-range values are defined here; nothing else in the code casts floats to integers.
#include <cmath>
#include <cstdint>

// Truncation toward zero, saturated to [0, 65535]; NaN gives 0.
inline uint16_t sat_u16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}
inline uint16_t sat_u16(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<uint16_t>(v);
}
inline uint8_t sat_u8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}
inline uint32_t sat_u32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}
inline int32_t sat_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}
inline uint64_t sat_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

// q(x): clamp to [0, 1], scale to 65535, add one half, truncate; NaN gives 0.
// Written without branches so that loops over pixels vectorise: a NaN fails `x > 0` and becomes 0.
inline uint16_t quantize16(float x) {
  float c = x > 0.0f ? x : 0.0f;
  c = c < 1.0f ? c : 1.0f;
  return static_cast<uint16_t>(static_cast<int32_t>(c * 65535.0f + 0.5f));
}

// A 16-bit sample as a fraction (a true division, as the pixel rules require).
inline float unorm16(uint16_t v) { return static_cast<float>(v) / 65535.0f; }

// Clamp to [0, 1]; NaN and -0 give +0 (the comparisons fail or tie toward the bound).
inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
