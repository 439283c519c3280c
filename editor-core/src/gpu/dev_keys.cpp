/*
 * Collects the parts of a key in one byte buffer and hashes them together in finish(), so the
 * order of the calls is part of the key.
 */
#include "gpu/dev_keys.h"

#include <bit>

#include "raster/raster_hash.h"

namespace gpu {

KeyHasher& KeyHasher::text(std::string_view t) {
  bytes_.insert(bytes_.end(), t.begin(), t.end());
  bytes_.push_back(0xFF);
  return *this;
}

KeyHasher& KeyHasher::u64(uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

// By bit pattern: 0.0 and -0.0 give different keys.
KeyHasher& KeyHasher::f32(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(b >> (8 * i)));
  return *this;
}

uint64_t KeyHasher::finish() const { return raster_detail::siphash13(bytes_.data(), bytes_.size()); }

}  // namespace gpu
