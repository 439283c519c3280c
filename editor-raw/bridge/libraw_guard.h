// Inputs known to corrupt memory inside the LibRaw we link are refused before LibRaw sees them.
#pragma once

#include <cstddef>
#include <cstdint>

// False when the bytes hold a TIFF directory entry that LibRaw 0.20.2 cannot read safely.
bool libraw_can_read(const uint8_t* data, size_t size);

// The same for a file LibRaw opens itself; a file that cannot be read is left to LibRaw's own error.
bool libraw_can_read_file(const char* path);
