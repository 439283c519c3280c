#pragma once
// Documents and file helpers shared by the layered-file tests.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "document/document.h"
#include "psd/psd_writer.h"

namespace psd_test {

// A pixel raster whose pixel (x, y) holds distinct values in every lane, alpha ramping from 0 so that the
// layer's bounding box does not start at the corner.
inline RasterRgba16 pattern(uint64_t w, uint64_t h, uint32_t seed, bool transparent_border = true) {
  return from_fn<Rgba16>(w, h, Rgba16{}, [=](uint64_t x, uint64_t y) {
    const bool inside = !transparent_border || (x >= 2 && y >= 3 && x + 1 < w && y + 2 < h);
    if (!inside) return Rgba16{};
    const uint32_t v = uint32_t(x * 977 + y * 131 + seed * 7919);
    return Rgba16{uint16_t(v * 13), uint16_t(v * 29 + 5), uint16_t(v * 53 + 11), uint16_t(65535 - (x * 37 % 900))};
  });
}

inline RasterU16 mask_pattern(uint64_t w, uint64_t h) {
  return from_fn<uint16_t>(w, h, 0, [](uint64_t x, uint64_t y) { return uint16_t((x * 4099 + y * 257) & 0xFFFF); });
}

inline Layer pixel_layer(uint64_t id, std::string name, RasterRgba16 px) {
  Layer l;
  l.id = id;
  l.name = std::move(name);
  l.kind = std::move(px);
  return l;
}

// The bytes of a file written by write_psd directly (no previous file).
inline std::vector<uint8_t> written_bytes(const Document& d, bool sixteen, const RasterRgbaF32* composite = nullptr,
                                          const RasterRgbaF32* k = nullptr) {
  char name[] = "/tmp/kestrava-psd-XXXXXX";
  const int fd = ::mkstemp(name);
  ::unlink(name);
  auto r = psd::write_psd(d, composite, k, sixteen, fd, std::nullopt);
  std::vector<uint8_t> out;
  if (r) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    out.resize(size_t(end));
    (void)::pread(fd, out.data(), out.size(), 0);
  }
  ::close(fd);
  return out;
}

inline uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
inline uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

}  // namespace psd_test
