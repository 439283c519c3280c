// Tool selection and the brush steps.
#include "commands/tool_commands.h"

#include <algorithm>
#include <utility>

#include "commands/app_commands.h"
#include "commands/command_state.h"
#include "parts/brush_override.h"
#include "settings/settings.h"
#include "host/services/tools/tools_service.h"

using feature::Context;
using C = Command;

void install_tool_commands(feature::Registry& r) {
  // Each tool's own command comes with its row (Registry::add_tool).
  for (const C c : {C::BrushSmaller, C::BrushBigger})
    r.add_command({.command = c, .run = [c](Context& cx) {
                     if (feature::brush_override_adjust(cx, c)) return;  // a feature's brush is on: its size
                     Settings& s = cx.settings();
                     float& size = cx.tools().tool() == ToolId::Liquify ? s.liquify_size : s.brush[0];
                     size = cmdrules::brush_size_step(size, c == C::BrushBigger);
                   }});
  for (const C c : {C::BrushSofter, C::BrushHarder})
    r.add_command({.command = c, .run = [c](Context& cx) {
                     if (feature::brush_override_adjust(cx, c)) return;  // a feature's brush is on: its feather
                     float& hardness = cx.settings().brush[1];
                     hardness = std::clamp(hardness + (c == C::BrushHarder ? 0.25f : -0.25f), 0.0f, 1.0f);
                   }});
}
