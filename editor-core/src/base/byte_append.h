#pragma once
// Little-endian integers appended to a byte buffer: the TIFF, DNG and BMP writers lay their fields out this way.
#include <cstdint>
#include <vector>

inline void append_le16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void append_le32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
