#pragma once
// The EXIF orientation: found in the TIFF-structured EXIF block of JPEG (APP1), PNG (eXIf), WebP (EXIF chunk)
// and read from IFD0 tag 274. Everything here reads outside bytes and checks every offset.
#include <cstdint>
#include <optional>
#include <span>

namespace io {

// Orientation 1..8 from a block starting with "II" or "MM" (the "Exif\0\0" prefix already removed).
std::optional<uint8_t> exif_orientation(std::span<const uint8_t> tiff_block);
// The same from an APP1 payload or any block that may carry the "Exif\0\0" prefix.
std::optional<uint8_t> exif_orientation_prefixed(std::span<const uint8_t> block);
// The first APP1 Exif orientation of a JPEG stream, markers walked up to the first SOS.
std::optional<uint8_t> jpeg_exif_orientation(std::span<const uint8_t> jpeg);

}  // namespace io
