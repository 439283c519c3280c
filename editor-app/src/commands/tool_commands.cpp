// Tool selection and the brush steps.
#include "commands/tool_commands.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "commands/app_commands.h"
#include "commands/command_state.h"
#include "host/brush_override.h"
#include "settings/settings.h"

using commands::tab_state;
using feature::Context;
using C = Command;

void install_tool_commands(feature::Registry& r) {
  // One command per tool row; the rows come first (install_tools).
  if (r.tools().empty()) throw std::logic_error("the tool commands are installed before the tool rows");
  for (const feature::ToolRow& t : r.tools()) {
    const C c = t.command;
    feature::CommandRow row{.command = c, .needs_document = true, .run = [c](Context& cx) { cx.select_tool(c); }};
    // Liquify works on an editable tab, and can still be chosen again once it is on.
    if (t.id == ToolId::Liquify)
      row.available = [](const Context& cx) { return tab_state(cx).editable || cx.tool() == ToolId::Liquify; };
    r.add_command(std::move(row));
  }

  for (const C c : {C::BrushSmaller, C::BrushBigger})
    r.add_command({.command = c, .run = [c](Context& cx) {
                     if (feature::brush_override_adjust(cx, c)) return;  // a feature's brush is on: its size
                     Settings& s = cx.settings();
                     float& size = cx.tool() == ToolId::Liquify ? s.liquify_size : s.brush[0];
                     size = cmdrules::brush_size_step(size, c == C::BrushBigger);
                   }});
  for (const C c : {C::BrushSofter, C::BrushHarder})
    r.add_command({.command = c, .run = [c](Context& cx) {
                     if (feature::brush_override_adjust(cx, c)) return;  // a feature's brush is on: its feather
                     float& hardness = cx.settings().brush[1];
                     hardness = std::clamp(hardness + (c == C::BrushHarder ? 0.25f : -0.25f), 0.0f, 1.0f);
                   }});
}
