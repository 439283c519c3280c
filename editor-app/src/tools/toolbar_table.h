#pragma once
// The seventeen buttons of the tool column, the families of tools some of them carry, and what a button shows
// for the active tool: its variant, icon, selected state and tooltip. The buttons are read from the tool rows
// (tools/tool_table.h).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/tool_id.h"
#include "kit/commands.h"

namespace toolbar {

// shape: 0 rectangle, 1 ellipse (the marquee's two members), 2 any.
inline constexpr uint8_t ANY_SHAPE = 2;
inline constexpr uint32_t ELLIPSE_GLYPH = 0xE602;

struct Variant {
  Command command;
  ToolId tool;
  uint8_t shape;
  std::string_view tip_key;
};

struct Button {
  ToolId tool;  // the default tool, the first variant's when it has variants
  Command command;
  std::string_view tip_key;
  std::span<const Variant> variants;  // empty: a single tool
};

// Top to bottom; a separator comes before the buttons at GROUP_STARTS.
std::span<const Button> buttons();
inline constexpr size_t GROUP_STARTS[] = {7, 15};

// The square size of the buttons for a column of that height: the seventeen buttons fill what the colour
// swatches leave, within 22..34 px.
float button_size(float height);

bool variant_active(const Variant& v, ToolId tool, bool marquee_ellipse);
// The first active member, or none when the button shows its default.
const Variant* shown_variant(const Button& b, ToolId tool, bool marquee_ellipse);
Command shown_command(const Button& b, ToolId tool, bool marquee_ellipse);
uint32_t shown_icon(const Button& b, ToolId tool, bool marquee_ellipse);
bool button_selected(const Button& b, ToolId tool, bool marquee_ellipse);

// The name of a member: the marquee's shapes by their own names, the others by the tool's name.
std::string variant_label(uint8_t lang, ToolId tool, uint8_t shape);
// Icon of a member in the variants pop-up.
uint32_t variant_icon(const Variant& v);
// The tooltip: the label with its keys, the tip and, for a family, which other tools it holds. `label` is the
// command's label as the executor words it.
std::string button_tooltip(uint8_t lang, const Button& b, ToolId tool, bool marquee_ellipse,
                           std::string_view label);
// The name of the single key of a command ("L"), empty without one.
std::string single_key_name(Command c);

}  // namespace toolbar
