#pragma once
// The front of the DNG file (little-endian TIFF): the header, the raw image's directory (IFD0, uncompressed strips,
// CFA or LinearRaw) and its EXIF directory, padded to where the samples start. The samples follow row by row.
#include <cstdint>
#include <vector>

namespace synth {

struct DngShape {
  int width = 0, height = 0;
  bool linear = false;
  bool full_range = false;
  double iso = 400;
  int rows_per_strip = 32;
  int ev = 0;  // the exposure time is 1/250 s times 2^ev
};

// The bytes before the samples; the samples start at its size.
std::vector<uint8_t> dng_front(const DngShape& s);

}  // namespace synth
