// Tool selection and the brush steps.
#include "commands/tool_commands.h"

#include <algorithm>

#include "commands/app_commands.h"
#include "commands/command_state.h"
#include "host/brush_override.h"
#include "settings/settings.h"

using commands::tab_state;
using feature::Context;
using C = Command;

void install_tool_commands(feature::Registry& r) {
  for (const C c : {C::ToolMove, C::ToolMarquee, C::ToolLasso, C::ToolPolylasso, C::ToolMaglasso, C::ToolCrop,
                    C::ToolHeal, C::ToolPatch, C::ToolRemove, C::ToolBucket, C::ToolGradient, C::ToolPen, C::ToolQuick,
                    C::ToolWand, C::ToolClone, C::ToolBrush, C::ToolMixer, C::ToolEraser, C::ToolDodge, C::ToolBurn,
                    C::ToolEyedropper, C::ToolHand, C::ToolZoom})
    r.add_command({.command = c, .needs_document = true, .run = [c](Context& cx) { cx.select_tool(c); }});
  r.add_command({.command = C::ToolLiquify,
                 .needs_document = true,
                 .available = [](const Context& cx) { return tab_state(cx).editable || cx.tool() == ToolId::Liquify; },
                 .run = [](Context& cx) { cx.select_tool(C::ToolLiquify); }});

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
