/*
 * Finds the orientation in three steps: the JPEG walk goes from marker to marker and hands APP1
 * payloads on, the next function strips the prefix, and the last scans the TIFF directory.
 * Reader's u16 and u32 do no bounds check, so a caller has to establish the range first, through
 * has() or a size test.
 */
#include "io/exif.h"

#include <cstring>

namespace io {

namespace {

struct Reader {
  std::span<const uint8_t> b;
  bool big = false;
  // Written as a subtraction so that off + n cannot wrap. With 20 bytes, has(18, 2) holds and
  // has(19, 2) does not.
  bool has(uint64_t off, uint64_t n) const { return off <= b.size() && n <= b.size() - off; }
  uint16_t u16(uint64_t off) const {
    return big ? uint16_t(b[off] << 8 | b[off + 1]) : uint16_t(b[off] | b[off + 1] << 8);
  }
  uint32_t u32(uint64_t off) const {
    return big ? (uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 | b[off + 3])
               : (uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
                  uint32_t(b[off + 3]) << 24);
  }
};

}  // namespace

std::optional<uint8_t> exif_orientation(std::span<const uint8_t> block) {
  if (block.size() < 8) return std::nullopt;
  Reader r{block};
  if (block[0] == 'I' && block[1] == 'I')
    r.big = false;
  else if (block[0] == 'M' && block[1] == 'M')
    r.big = true;
  else
    return std::nullopt;
  if (r.u16(2) != 42) return std::nullopt;
  uint64_t ifd = r.u32(4);
  if (!r.has(ifd, 2)) return std::nullopt;
  uint16_t count = r.u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    // An entry is 12 bytes: tag, type at +2, count at +4, value at +8. With ifd = 8 the second
    // entry starts at 22.
    uint64_t e = ifd + 2 + uint64_t(i) * 12;
    if (!r.has(e, 12)) return std::nullopt;
    if (r.u16(e) != 274) continue;
    uint16_t type = r.u16(e + 2);
    uint32_t n = r.u32(e + 4);
    if (n < 1) return std::nullopt;
    uint32_t v = 0;
    // A 16-bit value fills the first two bytes of the four-byte field. Read as u32 in a big-endian
    // block, 6 would come out as 6 << 16.
    if (type == 3)
      v = r.u16(e + 8);
    else if (type == 4 || type == 9)
      v = r.u32(e + 8);
    else
      return std::nullopt;
    if (v >= 1 && v <= 8) return static_cast<uint8_t>(v);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<uint8_t> exif_orientation_prefixed(std::span<const uint8_t> block) {
  if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0) return exif_orientation(block.subspan(6));
  return exif_orientation(block);
}

std::optional<uint8_t> jpeg_exif_orientation(std::span<const uint8_t> j) {
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return std::nullopt;
  size_t p = 2;
  while (p + 4 <= j.size()) {
    if (j[p] != 0xFF) return std::nullopt;
    uint8_t m = j[p + 1];
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    // These markers stand alone with no length after them, so only their two bytes are skipped.
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      p += 2;
      continue;
    }
    if (m == 0xDA || m == 0xD9) return std::nullopt;
    // The length counts its own two bytes but not the marker: len = 16 means 14 payload bytes at p
    // + 4 and the next marker at p + 18.
    size_t len = size_t(j[p + 2]) << 8 | j[p + 3];
    if (len < 2 || p + 2 + len > j.size()) return std::nullopt;
    if (m == 0xE1) {
      auto o = exif_orientation_prefixed(j.subspan(p + 4, len - 2));
      // An APP1 segment without an orientation, such as one holding XMP, does not end the walk.
      if (o) return o;
    }
    p += 2 + len;
  }
  return std::nullopt;
}

}  // namespace io
