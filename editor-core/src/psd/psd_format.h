#pragma once
// The fixed parts of the layered file format shared by the writer and the readers: limits, mode numbers,
// blend keys and big-endian byte helpers.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color/mode.h"
#include "document/document.h"

namespace psd {

inline constexpr uint64_t MAX_SIDE = 30000;
inline constexpr uint32_t MAX_CHANNELS = 56;

// Colour channels of a mode: RGB 3, Gray 1, Lab 3, CMYK 4.
uint32_t colour_channels(Mode m);
// The header's mode word: 3 RGB, 1 Grayscale, 9 Lab, 4 CMYK.
uint16_t mode_word(Mode m);
std::optional<Mode> mode_from_word(uint16_t word);

using Key = std::array<char, 4>;
// The 4-byte key of a blend mode ("norm", "mul ", ...).
Key blend_key(BlendMode mode);
// The mode whose key equals the bytes exactly; Normal for any other key ("pass" included).
BlendMode blend_from_key(const Key& key);
Key key_of(std::string_view four);

// Big-endian appenders and patchers over a byte vector.
inline void put_u8(std::vector<uint8_t>& o, uint8_t v) { o.push_back(v); }
inline void put_u16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
inline void put_u32(std::vector<uint8_t>& o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}
inline void put_i16(std::vector<uint8_t>& o, int16_t v) { put_u16(o, uint16_t(v)); }
inline void put_i32(std::vector<uint8_t>& o, int32_t v) { put_u32(o, uint32_t(v)); }
inline void put_key(std::vector<uint8_t>& o, const Key& k) { o.insert(o.end(), k.begin(), k.end()); }
inline void put_text(std::vector<uint8_t>& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }
inline void set_u32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) o[at + i] = uint8_t(v >> (24 - 8 * i));
}
inline uint16_t get_u16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t get_u32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A 16-bit value as an 8-bit sample: round(v / 65535 x 255). v x 510 is even and 65535 odd, so no value lies
// exactly halfway and the integer form is exact.
inline uint8_t sample8_of16(uint16_t v) { return uint8_t((uint32_t(v) * 510u + 65535u) / 131070u); }
// A float as a sample: round(clamp(v, 0, 1) x full), halves away from zero; NaN gives 0.
inline uint8_t sample8_of_float(float v) {
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return uint8_t(std::round(c * 255.0f));
}
inline uint16_t sample16_of_float(float v) {
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return uint16_t(std::round(c * 65535.0f));
}

// UTF-8 text to UTF-16 code units (invalid sequences become U+FFFD).
std::u16string utf16_of(std::string_view utf8);
// UTF-16 code units to UTF-8 (unpaired surrogates become U+FFFD).
std::string utf8_of(const std::u16string& units);
// UTF-8 with invalid sequences replaced and trailing U+0000 removed.
std::string clean_utf8(std::string_view bytes);

}  // namespace psd
