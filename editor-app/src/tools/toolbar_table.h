#pragma once
// The buttons of the tool column, the families of tools some of them carry, and what a button shows for the
// active tool: its variant, icon, selected state and tooltip. The buttons are made from the tool rows
// (feature::ToolRow): their groups, places and families.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/feature_rows.h"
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
  std::string_view label_key;
};

struct Button {
  ToolId tool;  // the default tool, the first variant's when it has variants
  Command command;
  std::string_view tip_key;
  std::span<const Variant> variants;  // empty: a single tool
  bool rule_before = false;           // the first button of a group after the first: a rule above it
};

// Top to bottom: the groups in order, in each the buttons by place. Made again when the rows change.
std::span<const Button> buttons(std::span<const feature::ToolRow> rows);

// The square size of the buttons for a column of that height: the buttons fill what the colour swatches leave,
// within 22..34 px.
float button_size(float height, size_t buttons);

bool variant_active(const Variant& v, ToolId tool, bool marquee_ellipse);
// The first active member, or none when the button shows its default.
const Variant* shown_variant(const Button& b, ToolId tool, bool marquee_ellipse);
Command shown_command(const Button& b, ToolId tool, bool marquee_ellipse);
uint32_t shown_icon(const Button& b, ToolId tool, bool marquee_ellipse);
bool button_selected(const Button& b, ToolId tool, bool marquee_ellipse);

// The name of a member: the marquee's shapes by their own names, the others by the tool's name (its text key).
std::string variant_label(uint8_t lang, std::string_view label_key, uint8_t shape);
// Icon of a member in the variants pop-up.
uint32_t variant_icon(const Variant& v);
// The tooltip: the label with its keys, the tip and, for a family, which other tools it holds. `label` is the
// command's label as the executor words it.
std::string button_tooltip(uint8_t lang, const Button& b, ToolId tool, bool marquee_ellipse,
                           std::string_view label);
// The name of the single key of a command ("L"), empty without one.
std::string single_key_name(Command c);

}  // namespace toolbar
