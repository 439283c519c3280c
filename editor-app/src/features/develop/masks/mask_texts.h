#pragma once
// The names, glyphs and value texts of the development masks' controls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "develop/develop.h"

namespace maskui {

// Icon-font code points.
inline constexpr uint32_t GLYPH_LINEAR = 0xEB42, GLYPH_RADIAL = 0xE602, GLYPH_BRUSH = 0xE6F0;
inline constexpr uint32_t GLYPH_ADD = 0xE878, GLYPH_SUB = 0xEBD4, GLYPH_AND = 0xE87A;
inline constexpr uint32_t GLYPH_DELETE = 0xE4A6, GLYPH_ON = 0xE220, GLYPH_OFF = 0xE224, GLYPH_DONE = 0xE182;
inline constexpr uint32_t GLYPH_INVERT = 0xE744, GLYPH_MENU = 0xE136, GLYPH_ERASE = 0xE21E, GLYPH_DUPLICATE = 0xE1CA;

uint32_t kind_glyph(uint8_t kind);
std::string_view kind_label_key(uint8_t kind);  // "mask.part.linear" ...
std::string_view new_kind_key(uint8_t kind);    // "mask.new.linear" ...
std::string_view drawing_key(uint8_t kind);     // "mask.drawing.linear" ...
uint32_t mode_glyph(rawmask::PartMode mode);
std::string_view mode_key(rawmask::PartMode mode);  // "mask.mode.add" ...
rawmask::PartMode next_mode(rawmask::PartMode mode);

// The name shown for the mask at `index`: its name when it holds a character that is not white space, else
// "Mask {}" with its place counted from 1.
std::string displayed_name(uint8_t lang, const rawmask::Mask& mask, size_t index);
// The text with (Unicode) white space at both ends taken off.
std::string trimmed(std::string_view s);

// A value with its sign: "+" for zero and above, U+2212 below, `decimals` places.
std::string signed_value(float v, int decimals);

}  // namespace maskui
