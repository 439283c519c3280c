#pragma once
// The program's own linear DNG reader: the bytes of a linear DNG (RGB or monochrome, float or integer
// samples) become a RawDecode without LibRaw. Any file outside the accepted variants gives no result.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lib.h"
#include "raster/half_table.h"

// The memory a decode may use when the caller names none: 80 % of physical memory (10 GiB when unknown).
uint64_t default_decode_allowance();

// `max_alloc` bounds every buffer the decode makes (tiles, the output image) before it is allocated.
std::optional<RawDecode> read_linear_dng(std::span<const uint8_t> file, bool half, bool with_pixels,
                                         uint64_t max_alloc = default_decode_allowance());

