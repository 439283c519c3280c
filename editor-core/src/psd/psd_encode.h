#pragma once
// Channel encodings of the writer: PackBits rows, the empty channel, packed channels of 8-bit files and zip
// channels with prediction of 16-bit files, all banded by 256 rows so that they run in parallel.
#include <cstdint>
#include <functional>
#include <vector>

#include "raster/raster.h"

namespace psd {

inline constexpr uint64_t BAND_ROWS = 256;

// Packs one row's bytes and appends them to out. An empty row packs to nothing.
void pack_bits(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out);

// Fills the width 16-bit values of one row of a channel.
using RowSource16 = std::function<void(uint64_t row, uint16_t* out)>;

// The two bytes of a channel without data (compression 0).
std::vector<uint8_t> empty_channel();
// Compression 1: word, table of row byte counts, packed rows; samples reduced to 8 bits.
std::vector<uint8_t> encode_packed_channel(uint64_t width, uint64_t height, const RowSource16& rows);
// Compression 3: word and one zlib stream of the big-endian row differences; bands are deflated in parallel
// and joined by sync flushes, their checksums combined.
std::vector<uint8_t> encode_zip_channel(uint64_t width, uint64_t height, const RowSource16& rows);

// Component c (0..3) of columns [x0, x1) of row y of an RGBA16 raster.
void read_component_row(const RasterRgba16& raster, uint64_t y, uint64_t x0, uint64_t x1, int c, uint16_t* out);
// Columns [x0, x1) of row y of a 16-bit plane.
void read_plane_row(const RasterU16& plane, uint64_t y, uint64_t x0, uint64_t x1, uint16_t* out);

}  // namespace psd
