#pragma once
// The pure steps of the view and tool commands (zoom ladder, brush steps, tool cycling).
#include "host/tool_id.h"
#include "kit/commands.h"

namespace feature {
class Registry;
struct ToolRow;
}  // namespace feature

// ---- Pure steps of the view and tool commands.
namespace cmdrules {

// The next screen zoom up or down the ladder (x 1.5 or / 1.5 past its ends).
float zoom_step(float screen_zoom, bool in);
// Smaller or bigger brush: step max(size x 0.15, 1), clamped to 1..2500.
float brush_size_step(float size, bool bigger);
// The row of the tool a command selects; none for other commands.
const feature::ToolRow* tool_row_for(const feature::Registry& registry, Command c);
// A command that selects a tool other than the Hand and Zoom (it settles the previous tool's edits first).
bool is_tool_command(const feature::Registry& registry, Command c);
// The tool a command selects from the current one: the next of its row's cycle while one of the cycle is
// active, else its row's tool; the current one for a command that selects no tool.
ToolId tool_for(const feature::Registry& registry, Command c, ToolId current);

}  // namespace cmdrules
