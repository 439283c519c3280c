/*
 * Spells the enumeration values as the settings text writes them; the reader casts a name's
 * position in its table to the enumeration, so reordering or inserting names changes what stored
 * text means.
 */
#pragma once
// The variant names of the settings text, indexed by the enumerations' numbers.
#include <array>
#include <string_view>

namespace settings_names {
inline constexpr std::array<std::string_view, 2> LANG{"Es", "En"};
inline constexpr std::array<std::string_view, 3> CROP{"Free", "Original", "Fixed"};
inline constexpr std::array<std::string_view, 4> SEL_MODE{"New", "Add", "Subtract", "Intersect"};
inline constexpr std::array<std::string_view, 6> KIND{"Jpeg", "Png", "Tiff", "WebP", "Psd", "Dng"};
inline constexpr std::array<std::string_view, 4> VIEW{"Overlay", "OnBlack", "OnWhite", "Mask"};
inline constexpr std::array<std::string_view, 3> OUTPUT{"Selection", "LayerMask", "NewLayerWithMask"};
// Not interchangeable with SIZE_UNIT, where Percent stands second: "Cm" is 1 here and 2 there.
inline constexpr std::array<std::string_view, 3> RULER_UNIT{"Px", "Cm", "In"};
inline constexpr std::array<std::string_view, 4> SIZE_UNIT{"Px", "Percent", "Cm", "In"};
inline constexpr std::array<std::string_view, 3> SOURCE{"Swatches", "SwatchToClear", "Custom"};
inline constexpr std::array<std::string_view, 3> SIDE{"Outside", "Center", "Inside"};
inline constexpr std::array<std::string_view, 5> FILL{"Transparent", "White", "Black", "Main", "Secondary"};
}  // namespace settings_names
