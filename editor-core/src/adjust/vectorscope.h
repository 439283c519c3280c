#pragma once
// The vectorscope's measurement: the colours of an 8-bit display image placed by their OKLab a and b on a
// 160 x 160 grid (hue as angle, chroma as distance, the rim at chroma 0.25), each bin shown in its mean colour
// with an alpha that grows with the logarithm of its count.
#include <cstdint>
#include <utility>
#include <vector>

inline constexpr uint32_t SCOPE_BINS = 160;

// The measuring size for a document: the longer side at most 240 pixels, never enlarged.
std::pair<uint64_t, uint64_t> scope_measure_size(uint64_t width, uint64_t height);

// The bin (column, row) of an 8-bit sRGB colour; none when it falls outside the grid.
struct ScopeBin {
  int32_t x = -1, y = -1;
  bool inside() const { return x >= 0 && y >= 0; }
};
ScopeBin scope_bin(uint8_t r, uint8_t g, uint8_t b);

// The 160 x 160 premultiplied RGBA image of `rgba` (width x height pixels, 4 bytes each; alpha ignored).
std::vector<uint8_t> measure_vectorscope(const uint8_t* rgba, uint64_t width, uint64_t height);
