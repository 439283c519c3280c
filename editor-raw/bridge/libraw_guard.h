// Inputs known to corrupt memory inside the LibRaw we link are refused before LibRaw sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// False when the bytes hold a TIFF directory entry that LibRaw 0.20.2 cannot read safely. Else, with `read_as_37`,
// the offsets of the bytes LibRaw must read one higher while it walks the directories: in the count of every
// 36-entry pattern that a 6 x 6 repeat size introduces, the byte that holds 36.
bool libraw_can_read(const uint8_t* data, size_t size, std::vector<uint64_t>* read_as_37 = nullptr);

// The longest camera-model text LibRaw 0.20.2 can take from a file it reads as a Hasselblad's. It names such a
// camera by appending to the model texts in place, in 64-byte fields: a sensor ("-100c") to the model and a format
// ("-3FR", "-FFF") to the normalised model, so a model of 59 characters overruns the field and glibc ends the
// program. The text reaches those fields from the Model tag (read up to 63 bytes whatever its count says) or from
// the DNG UniqueCameraModel and LocalizedCameraModel tags. No camera writes a model half that long.
inline constexpr size_t kLibrawLongestHasselbladModel = 58;
// LibRaw takes a file for a Hasselblad's only when its make names Hasselblad, in any case, and that text comes from
// the file: bytes that nowhere spell it cannot reach that path.
bool libraw_names_hasselblad(const uint8_t* data, size_t size);
// True when a model field (at most `cap` bytes, up to its first NUL) holds more than LibRaw can take from a file
// that names Hasselblad.
bool libraw_model_text_too_long(const char* field, size_t cap);
