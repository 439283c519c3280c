/*
 * Adds two rows to the registry; their `options` callbacks, hand_group and zoom_group, are what
 * the options bar calls while the matching tool is active.
 */
#include "tools/tool_table.h"

#include "parts/option_parts.h"

void install_tools(feature::Registry& registry) {
  using feature::ToolGroup;
  registry.add_tool({.id = ToolId::Hand, .command = Command::ToolHand, .name = "Hand", .navigation = true,
                     .label_key = "tool.hand", .tip_key = "tool.hand.tip", .group = ToolGroup::View, .place = 10,
                     .options = hand_group});
  registry.add_tool({.id = ToolId::Zoom, .command = Command::ToolZoom, .name = "Zoom", .navigation = true,
                     .label_key = "tool.zoom", .tip_key = "tool.zoom.tip", .group = ToolGroup::View, .place = 20,
                     .options = zoom_group});
}
