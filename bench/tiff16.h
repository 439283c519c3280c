#pragma once
// The benchmarks' own output file of a development, as the reference tools beside them write theirs: an
// uncompressed 16-bit RGB TIFF, from packed samples or streamed row by row from a raster.
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "raster/raster.h"

namespace bench_tiff {

namespace detail {
template <class Row>
bool write_rows(const std::string& path, uint32_t w, uint32_t h, Row&& row) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) ok = TIFFWriteScanline(t, row(y), y, 0) >= 0;
  TIFFClose(t);
  return ok;
}
}  // namespace detail

// w x h pixels of three samples each, row after row.
inline bool write(const std::string& path, const uint16_t* rgb, uint32_t w, uint32_t h) {
  return detail::write_rows(path, w, h, [&](uint32_t y) { return const_cast<uint16_t*>(rgb + size_t(y) * w * 3); });
}

// The raster's colour without its alpha, one row in memory at a time.
inline bool write(const std::string& path, const RasterRgba16& r) {
  std::vector<Rgba16> in(r.width);
  std::vector<uint16_t> out(r.width * 3);
  return detail::write_rows(path, uint32_t(r.width), uint32_t(r.height), [&](uint32_t y) {
    r.read_row(y, in.data());
    for (uint64_t x = 0; x < r.width; ++x) {
      out[x * 3] = in[x].r;
      out[x * 3 + 1] = in[x].g;
      out[x * 3 + 2] = in[x].b;
    }
    return out.data();
  });
}

}  // namespace bench_tiff
