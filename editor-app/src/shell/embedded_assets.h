#pragma once
// Files embedded in the program at build time.
#include <cstdint>
#include <span>

namespace assets {
std::span<const uint8_t> font_plex();
std::span<const uint8_t> font_plex_semibold();
std::span<const uint8_t> font_keys();      // holds the key symbols the interface shows
std::span<const uint8_t> font_phosphor();  // empty when the icon font was not available at build time
// Other scripts (Chinese, Japanese, Korean, Cyrillic, ...); empty when the font was not available at build time.
std::span<const uint8_t> font_cjk();
std::span<const uint8_t> icon_png();
}  // namespace assets
