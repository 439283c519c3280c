/*
 * Registers the two drawing functions in the registry, under one panel place each.
 */
#include "tools/tool_panels.h"

#include "tools/options_bar.h"
#include "tools/tool_column.h"

void install_tool_panels(feature::Registry& registry) {
  registry.add_panel({feature::PanelPlace::Toolbar, tool_column});
  registry.add_panel({feature::PanelPlace::ToolOptions, tool_options_bar});
}
