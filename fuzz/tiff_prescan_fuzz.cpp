// The Lab pre-scan of a TIFF's first directory over arbitrary bytes (classic and BigTIFF offsets).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/cmyk_lab_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto read_at = [&](uint64_t off, uint8_t* dst, size_t n) {
    if (off > size || n > size - off) return false;
    std::memcpy(dst, data + off, n);
    return true;
  };
  auto lab = io::find_lab_photometric_in(read_at);
  if (lab && (lab->patch_at + 2 > size)) __builtin_trap();  // the patch must lie inside what was read
  return 0;
}
