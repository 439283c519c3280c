#pragma once
// The fields of a TIFF held in memory, read in the file's byte order: shared by the linear DNG reader and the
// check of raw files that cannot hold what their tags say.
#include <cstdint>
#include <cstring>
#include <span>

namespace tiff_read {

struct Reader {
  std::span<const uint8_t> f;
  bool big;
  bool in(uint64_t off, uint64_t n) const { return off <= f.size() && n <= f.size() - off; }
  uint32_t u16(uint64_t o) const { return big ? (f[o] << 8) | f[o + 1] : f[o] | (f[o + 1] << 8); }
  uint32_t u32(uint64_t o) const {
    return big ? (uint32_t(f[o]) << 24) | (uint32_t(f[o + 1]) << 16) | (uint32_t(f[o + 2]) << 8) | f[o + 3]
               : f[o] | (uint32_t(f[o + 1]) << 8) | (uint32_t(f[o + 2]) << 16) | (uint32_t(f[o + 3]) << 24);
  }
  uint64_t u64(uint64_t o) const {
    return big ? (uint64_t(u32(o)) << 32) | u32(o + 4) : uint64_t(u32(o)) | (uint64_t(u32(o + 4)) << 32);
  }
};

// Bytes a value of each field type takes (types 1 to 13; 0 for none).
inline constexpr uint32_t kTypeSize[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// The value of field type `type` (1 to 13) at `p`, which the caller has checked lies in the file, as a double.
inline double value(const Reader& r, uint32_t type, uint64_t p) {
  switch (type) {
    case 1: case 2: case 7: return r.f[p];
    case 6: return static_cast<int8_t>(r.f[p]);
    case 3: return r.u16(p);
    case 8: return static_cast<int16_t>(r.u16(p));
    case 4: case 13: return r.u32(p);
    case 9: return static_cast<int32_t>(r.u32(p));
    case 5: {
      const uint32_t d = r.u32(p + 4);
      return double(r.u32(p)) / double(d < 1 ? 1 : d);
    }
    case 10: {
      const int32_t d = static_cast<int32_t>(r.u32(p + 4));
      return double(static_cast<int32_t>(r.u32(p))) / double(d < 1 ? 1 : d);
    }
    case 11: {
      const uint32_t b = r.u32(p);
      float fl;
      std::memcpy(&fl, &b, 4);
      return fl;
    }
    case 12: {
      const uint64_t b = r.u64(p);
      double v;
      std::memcpy(&v, &b, 8);
      return v;
    }
  }
  return 0;
}

}  // namespace tiff_read
