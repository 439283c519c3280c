#pragma once
// Table forms of the spaces' transfer curves for 16-bit pixels: the decode of every 16-bit value, and an encode
// straight to 16 bits that gives exactly what the f32 curve followed by the 16-bit quantisation gives.
#include <cstddef>
#include <cstdint>

#include "color/space.h"

namespace color {

// 65536 entries: the space's curve_decode of v / 65535 for every 16-bit value v.
const float* decode16_table(Space s);
// 65536 entries: the decode of every 16-bit value v read as v times the float nearest 1/65535, as the GPU reads
// a sample (which differs from v / 65535 at the last bit for some values).
const float* decode16_fetch_table(Space s);

// out[i] = quantize16(curve_encode(curve of s, clamp01(v[i]))) for i < n; NaN gives 0.
void encode16_clamped(Space s, const float* v, uint16_t* out, size_t n);

}  // namespace color
