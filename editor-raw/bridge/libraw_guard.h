// Inputs known to corrupt memory inside the LibRaw we link are refused before LibRaw sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// False when the bytes hold a TIFF directory entry that LibRaw 0.20.2 cannot read safely. Else, with `read_as_37`,
// the offsets of the bytes LibRaw must read one higher while it walks the directories: in the count of every
// 36-entry pattern that a 6 x 6 repeat size introduces, the byte that holds 36.
bool libraw_can_read(const uint8_t* data, size_t size, std::vector<uint64_t>* read_as_37 = nullptr);
