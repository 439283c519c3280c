#pragma once
// The small shared pieces that give bars, menus and dialogs one look: text styles, the accent and toggle
// buttons, the square icon button, spinners and bars, texts cut to a width and the texts of command keys.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/commands.h"

class UiRenderer;

namespace widgets {

inline constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);
inline constexpr ImU32 LIGHT = IM_COL32(230, 230, 230, 255);
inline constexpr ImU32 HINT = IM_COL32(156, 156, 156, 255);
inline constexpr ImU32 DIM = IM_COL32(132, 132, 132, 255);
inline constexpr ImU32 DARK = IM_COL32(28, 28, 28, 255);
inline constexpr ImU32 HOVER = IM_COL32(70, 70, 70, 255);

// The baked font nearest a pixel size in the proportional or the semibold family.
ImFont* font(float size, bool semibold = false);

// Tooltips keep inside the window: their text wraps at a reading width (about 28 characters' widths of the
// font, less in a narrow window), so that a long hint never runs past the window's edge or across the panel.
float tooltip_wrap_width();
// The hover text of the item just drawn, at the pointer as the toolkit places tooltips; a later one in the same
// frame replaces it.
void tooltip(std::string_view text);
// The same from a printf format.
void set_tooltip(const char* format, ...) IM_FMTARGS(1);
// A tooltip of the caller's own content between the two, wrapped like the others.
void begin_tooltip();
void end_tooltip();
// A tooltip for the item just drawn, placed under it (over it when there is no room below) so that it never
// covers what it describes, as the toolkit's own placement at the pointer does for taller buttons; moved left
// as far as it must to stay inside the window.
void tooltip_below(std::string_view text);

// A label in a font and colour; wrapped at the content width when asked.
void text(std::string_view s, float size, ImU32 colour, bool semibold = false, bool wrapped = false);
void panel_heading(std::string_view s);
void hint_label(std::string_view s);
// The one main button of a dialog or bar: semibold dark text on the accent fill, corner radius 6.
bool primary_button(std::string_view s);
// A two-state text button: semibold dark text on the accent fill when selected.
bool toggle_button(std::string_view s, bool selected, float min_width = 0.0f);
// The width toggle_button draws s at (its selected face is semibold).
float toggle_button_width(std::string_view s, bool selected);
// Puts the next item of this width on the current line when it fits before the area's right edge, else leaves it
// to start the next line, so a row of choices wraps instead of cutting its last one.
void same_line_if_fits(float width);
// A square glyph button; its tooltip is shown on hover and a disabled one never reports a click.
bool icon_button(const char* id, std::string_view glyph, std::string_view tooltip, bool selected, bool enabled,
                 float size);
// A spinning arc of the given diameter at the cursor, turning with the interface clock.
void spinner(float size, ImU32 colour);
// A bar of the given size filled to the fraction cut to 0..1.
void progress_bar(float fraction, float width, float height, ImU32 colour);

// The text cut to a width with a trailing ellipsis, never inside a character; the ellipsis alone when nothing
// fits. `measure` gives a text's width.
template <class Measure>
std::string elide(std::string_view s, float max_width, Measure measure);
std::string elide_text(std::string_view s, ImFont* font, float max_width);

// The UTF-8 characters of a text, each as its bytes.
std::vector<std::string_view> characters(std::string_view s);

// The keys of a command as the user reads them: its shortcut with modifier names ("Ctrl+Shift+S", a comma key
// as ","), else its key pressed alone as a symbol, else empty.
std::string command_shortcut_text(Command c);
// The label, two spaces and the keys in parentheses; the label alone for a command without keys.
std::string label_with_shortcut(std::string_view label, Command c);

// The tone range of the dodge and burn options: a drop-down "tone-range" labelled "tone.range" whose choices
// 0 shadows, 1 midtones, 2 highlights write the value at once. Returns whether it changed.
bool tone_range_choice(uint8_t language, uint64_t& tone_range);
// The items of the mixer-brush presets menu (dry, moist, wet, very wet); the chosen index, if any.
std::optional<int> mixer_presets_menu(uint8_t language);

// The code points of every icon the interface draws: the commands', the window buttons', the settings pages'
// and the bars'.
std::vector<uint32_t> interface_icon_code_points();

// The interface language for widget code that has no access to the App (the option bars' field tooltips, the
// window buttons): kept in the interface context's memory under "options-bar-lang". The window stores it at
// the start of each frame of its normal layout and again just before the general tool options; English (1)
// while nothing was stored in the current context.
void set_options_bar_language(uint8_t language);
uint8_t options_bar_language();

// The product mark at size x size points at the cursor: the embedded 256 x 256 picture, made into a texture of
// the renderer on first use and kept in the interface context. Without a renderer, or when the picture cannot
// be decoded, the same area is taken empty, so the layout around it does not move.
void draw_brand_mark(float size, UiRenderer* renderer);
// The embedded picture of the mark (PNG).
std::span<const uint8_t> brand_mark_png();

// The UTF-8 encoding of a code point.
std::string utf8(uint32_t cp);

template <class Measure>
std::string elide(std::string_view s, float max_width, Measure measure) {
  if (measure(s) <= max_width) return std::string(s);
  const std::vector<std::string_view> chars = characters(s);
  for (size_t n = chars.empty() ? 0 : chars.size() - 1;; --n) {
    std::string candidate;
    for (size_t i = 0; i < n; ++i) candidate += chars[i];
    candidate += "\xe2\x80\xa6";
    if (measure(candidate) <= max_width) return candidate;
    if (n == 0) break;
  }
  return "\xe2\x80\xa6";
}

}  // namespace widgets
