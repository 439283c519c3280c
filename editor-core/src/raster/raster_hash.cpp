/*
 * Hashes a byte range under a 128-bit key, eight little-endian bytes at a time with one mixing
 * round each. A closing word and three more rounds finish the state before it is folded to 64
 * bits.
 */
#include "raster/raster_hash.h"

namespace raster_detail {

namespace {
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
inline void sipround(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}
}  // namespace

uint64_t siphash13(const uint8_t* data, size_t len, uint64_t k0, uint64_t k1) {
  uint64_t v0 = 0x736f6d6570736575ull ^ k0;
  uint64_t v1 = 0x646f72616e646f6dull ^ k1;
  uint64_t v2 = 0x6c7967656e657261ull ^ k0;
  uint64_t v3 = 0x7465646279746573ull ^ k1;
  size_t full = len / 8;
  for (size_t i = 0; i < full; ++i) {
    uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= uint64_t(data[i * 8 + b]) << (8 * b);
    v3 ^= m;
    sipround(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The length modulo 256 fills the top byte, so runs of three and four zero bytes differ here: 3
  // << 56 against 4 << 56.
  uint64_t last = uint64_t(len & 0xff) << 56;
  for (size_t b = 0; b < (len & 7); ++b) last |= uint64_t(data[full * 8 + b]) << (8 * b);
  v3 ^= last;
  sipround(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  sipround(v0, v1, v2, v3);
  sipround(v0, v1, v2, v3);
  sipround(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace raster_detail
