#pragma once
// The interface's fonts, text styles, spacing and dark colour theme, set once before the first frame.
#include <imgui.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace theme {

// RGB of the theme, sRGB bytes.
inline constexpr ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }
inline constexpr ImU32 grey(int n) { return IM_COL32(n, n, n, 255); }
inline constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);
inline constexpr ImU32 TEXT_LIGHT = IM_COL32(230, 230, 230, 255);
inline constexpr ImU32 TEXT_HINT = IM_COL32(156, 156, 156, 255);
inline constexpr ImU32 TEXT_DARK = IM_COL32(28, 28, 28, 255);
inline constexpr ImU32 ERROR_COLOUR = IM_COL32(224, 108, 92, 255);
// Backgrounds the interface toolkit has no style slot for: widgets push them where they apply.
inline constexpr ImU32 EXTREME_BG = IM_COL32(34, 34, 34, 255);  // text fields, wells
inline constexpr ImU32 FAINT_BG = IM_COL32(52, 52, 52, 255);    // striped rows
inline constexpr ImU32 CODE_BG = IM_COL32(64, 64, 64, 255);

// Width of combo boxes.
inline constexpr float COMBO_WIDTH = 150.0f;

enum class TextStyle { Small, Body, Button, Heading, Monospace };

// Icon glyphs of the window's own buttons (U+E32A minus, U+E45E square, U+E4F6 x), always baked.
inline constexpr uint32_t WINDOW_ICONS[] = {0xE32A, 0xE45E, 0xE4F6};

// Registers the fonts, builds the font families at the sizes the interface uses and sets the style. The icon
// font's glyphs are baked for the given icon code points (the command and tool icons) and the window icons.
// Needs a current ImGui context; the renderer uploads the font atlas afterwards.
void install(std::span<const uint32_t> icons = {});
// Starts baking the fonts for these icons on a thread of its own, with no interface context needed, so that
// the process's start-up goes on meanwhile; the next install for the same icons waits for it and takes its
// atlas instead of baking one (identical to what it would bake). Called at most once before that install.
void prepare(std::span<const uint32_t> icons);

// Glyphs beyond the built-in ranges (other scripts: Chinese, Japanese, Korean, Cyrillic, ...) are baked for the
// texts that show them: a label path passes its text here, and what is new is baked before the next frame
// (the window runner asks fonts_outdated() between frames, calls rebuild_fonts() and uploads the atlas again).
// At most GLYPH_LIMIT such code points are kept, so the atlas stays small.
inline constexpr size_t GLYPH_LIMIT = 3000;
void want_glyphs(std::string_view utf8);
bool fonts_outdated();
// Rebuilds the atlas with every glyph asked for so far. Between frames only: fonts from before are gone.
void rebuild_fonts();

// Adds a font file to the atlas without copying it, as AddFontFromMemoryTTF does with data it does not own: the
// data must outlive the atlas (the program's embedded fonts do). The configuration's size, ranges, merge and
// name apply; its data fields are set here. Returns the font the glyphs go to.
ImFont* add_static_font(ImFontAtlas* atlas, std::span<const uint8_t> data, const ImFontConfig& config);

// The baked font of a text style (the default font before install).
ImFont* font(TextStyle style);
// The "semibold" family at a pixel size (13 to 16 are baked; other sizes take the nearest).
ImFont* semibold(float size);

}  // namespace theme
