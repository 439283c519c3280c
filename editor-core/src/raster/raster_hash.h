#pragma once
// SipHash-1-3: the content and identity hashes of rasters, records and caches.
#include <cstddef>
#include <cstdint>

namespace raster_detail {
uint64_t siphash13(const uint8_t* data, size_t len, uint64_t k0 = 0, uint64_t k1 = 0);
}  // namespace raster_detail
