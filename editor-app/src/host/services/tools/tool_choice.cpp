// Selecting a tool, keeping its brush, and the two colours of the tool column.
#include "host/services/tools/tools.h"

#include <utility>

#include "commands/app_commands.h"
#include "host/registry.h"
#include "settings/settings.h"
#include "tools/brush_memory.h"

void Tools::remember_tool_brush() {
  if (const feature::ToolRow* row = registry_.tool(tool_)) ::remember_tool_brush(settings_, *row);
}

void Tools::select_tool(Command c) {
  // The marquee pressed again switches between its rectangle and its ellipse.
  if (c == Command::ToolMarquee && tool_ == ToolId::Marquee)
    settings_.marquee_ellipse = !settings_.marquee_ellipse;
  tool_ = cmdrules::tool_for(registry_, c, tool_);
  remember_tool_brush();
}

void Tools::swap_colours() {
  for (int i = 0; i < 3; ++i) std::swap(main_colour_[i], secondary_colour_[i]);
}

void Tools::default_colours() {
  for (int i = 0; i < 3; ++i) {
    main_colour_[i] = 0.0f;
    secondary_colour_[i] = 1.0f;
  }
}
