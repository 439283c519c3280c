#pragma once
// Keys of the development steps whose results are kept between developments: the standard 64-bit hash (texts as
// their bytes and 0xFF, integers as 8 little-endian bytes, f32 as their 4-byte pattern).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gpu {

class KeyHasher {
 public:
  KeyHasher& text(std::string_view t);
  KeyHasher& u64(uint64_t v);
  KeyHasher& f32(float v);
  uint64_t finish() const;

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace gpu
